/*
 * Repacks a linked MIPS executable, based at address 0, into the console's module file. PackPrx
 * checks the image and refuses forbidden instructions. It then builds a Layout in a fixed order:
 * segments first, at new 16-byte aligned file offsets, then the allocated sections placed inside
 * them, which fills the map from image to output section indices that the relocation and symbol
 * steps need. Relocations and function symbols become tables appended after the segment data.
 * Write gives those tables offsets, appends the section name table and emits headers and bytes
 * front to back. Layout's segment data still points into the input bytes, which must outlive it.
 */
#include "prx_packing.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>

#include "byte_writer.h"
#include "code_check.h"
#include "common/hex_text.h"
#include "elf32_symbols.h"
#include "function_symbols.h"
#include "loader/elf32_file.h"
#include "loader/prx_file.h"
#include "relocation_conversion.h"

namespace prx {

namespace {

using Error = std::optional<std::string>;

// ELF type 2 is an executable: the final link, not an object.
constexpr std::uint16_t kExecutable = 2;
constexpr std::uint64_t kSegmentFileAlignment = 16;
constexpr std::uint64_t kTableAlignment = 4;
constexpr std::string_view kModuleInfoSection = ".rodata.sceModuleInfo";
// Any of these sections that is not empty refuses the image.
constexpr std::array<std::string_view, 4> kStaticInitSections = {".init_array", ".ctors",
                                                                 ".fini_array", ".dtors"};

// Rounds up: AlignUp(0x74, 16) is 0x80, and an already aligned value stays as it is.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// What the PRX holds, laid out: offsets are the output file's.
struct Layout {
  std::vector<host::Elf32ProgramHeader> segments;  // the image's, offsets rewritten
  // Views into the input image, one per segment, and empty for a segment with no file bytes.
  std::vector<std::span<const std::uint8_t>> segmentData;
  // Kept allocated sections come first, then one section for each entry of tables, in the same
  // order; Write relies on this.
  std::vector<host::Elf32Section> sections;  // output order, index 0 the null section
  // The bytes of the sections after the allocated ones (relocations, symbols), in order.
  std::vector<std::vector<std::uint8_t>> tables;
};

// Adds a section whose bytes the file holds after the segments' data.
void AddTable(Layout& layout, host::Elf32Section section, std::vector<std::uint8_t> bytes) {
  // The offset stays unset here; Write assigns it once the extent of the segments is known.
  section.size = static_cast<std::uint32_t>(bytes.size());
  layout.sections.push_back(std::move(section));
  layout.tables.push_back(std::move(bytes));
}

Error CheckImage(const host::Elf32File& elf, const std::vector<host::Elf32ProgramHeader>& loads) {
  if (elf.header.type != kExecutable || elf.header.machine != host::kElfMachineMips) {
    return "not a linked MIPS executable (ELF type " + std::to_string(elf.header.type) +
           ", machine " + std::to_string(elf.header.machine) + ")";
  }
  if (loads.empty()) return "no loadable segment";
  // Only the first loadable segment is required to start at address 0.
  if (loads.front().address != 0) {
    return "image linked at " + host::Hex(loads.front().address) + ", not at 0";
  }
  if (loads.size() > 0xFF) return std::to_string(loads.size()) + " segments, 255 at most";
  for (const host::Elf32Section& section : elf.sections) {
    if (section.size != 0 && std::find(kStaticInitSections.begin(), kStaticInitSections.end(),
                                       section.name) != kStaticInitSections.end()) {
      return "section " + section.name +
             " holds static constructors or destructors, which nothing runs on the console";
    }
  }
  return std::nullopt;
}

// The segment that holds an allocated section: its whole range, and its bytes when it has some.
std::optional<std::size_t> SegmentOf(const host::Elf32Section& section,
                                     const std::vector<host::Elf32ProgramHeader>& segments) {
  // A section with file data is bounded by the segment's file size, and one without by its memory
  // size, so such sections fit the segment's zero-filled tail. The test avoids overflow: a segment
  // at 0 with room 0x1000 takes a 0x100-byte section at 0xF00 (0xF00 <= 0xF00) but not a
  // 0x101-byte one. The first segment that fits wins.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const host::Elf32ProgramHeader& segment = segments[i];
    const std::uint32_t room = section.HasFileData() ? segment.fileSize : segment.memorySize;
    if (section.address >= segment.address && section.size <= room &&
        section.address - segment.address <= room - section.size) {
      return i;
    }
  }
  return std::nullopt;
}

// Places the segments' data, each 16-byte aligned after the headers.
void PlaceSegments(std::span<const std::uint8_t> linked,
                   const std::vector<host::Elf32ProgramHeader>& loads, Layout& layout) {
  // Data starts after the ELF header and one program header per load: with ELF32's 52 and 32
  // bytes, two loads end at 116 and the first segment lands at 128.
  std::uint64_t offset = host::kElf32HeaderSize + loads.size() * host::kElf32ProgramHeaderSize;
  for (const host::Elf32ProgramHeader& load : loads) {
    offset = AlignUp(offset, kSegmentFileAlignment);
    host::Elf32ProgramHeader segment = load;
    segment.offset = static_cast<std::uint32_t>(offset);
    // Cleared here; PlaceSections sets the first segment's value to the file offset of the module
    // information record.
    segment.physicalAddress = 0;
    segment.alignment = kSegmentFileAlignment;
    // Only fileSize bytes go into the file; memory beyond them takes no room there.
    layout.segmentData.push_back(load.fileSize == 0 ? std::span<const std::uint8_t>()
                                                    : linked.subspan(load.offset, load.fileSize));
    layout.segments.push_back(segment);
    offset += load.fileSize;
  }
}

// Keeps every allocated section that holds something, at its place in its segment's new data.
// `outputIndex` maps the image's section indices to the PRX's.
Error PlaceSections(const host::Elf32File& elf, Layout& layout,
                    std::map<std::size_t, std::size_t>& outputIndex) {
  // Index 0 is the null section, so kept sections are numbered from 1.
  layout.sections.push_back({});
  for (std::size_t i = 0; i < elf.sections.size(); ++i) {
    const host::Elf32Section& section = elf.sections[i];
    // Unallocated sections and empty ones are dropped; relocations and symbols come back later as
    // tables.
    if (!section.Allocated() || section.size == 0) continue;
    const auto segment = SegmentOf(section, layout.segments);
    if (!segment) {
      return "section " + section.name + " at " + host::Hex(section.address) + " (" +
             host::Hex(section.size) + " bytes) lies outside the loadable segments";
    }
    host::Elf32ProgramHeader& holder = layout.segments[*segment];
    host::Elf32Section placed = section;
    // The section keeps its address and its offset moves with its segment: a segment at new offset
    // 0x80 and address 0 puts a section at address 0x40 at offset 0xC0.
    placed.offset = holder.offset + (section.address - holder.address);
    // link and info index the image's sections, and those numbers no longer hold in the output.
    placed.link = 0;
    placed.info = 0;
    // A segment's alignment rises to that of its strictest section but never drops below 16.
    holder.alignment = std::max(holder.alignment, section.alignment);
    outputIndex[i] = layout.sections.size();
    layout.sections.push_back(placed);
  }
  const auto info = std::find_if(elf.sections.begin(), elf.sections.end(), [](const auto& section) {
    return section.name == kModuleInfoSection;
  });
  if (info == elf.sections.end()) {
    return "no " + std::string(kModuleInfoSection) + " section: the module defines no module_info";
  }
  // The record must be at least the module-info size and lie in segment 0, whose physical address
  // is set from it below.
  if (info->size < host::kPrxModuleInfoSize || SegmentOf(*info, layout.segments) != 0) {
    return std::string(kModuleInfoSection) + " (" + host::Hex(info->size) +
           " bytes) is no 52-byte record in the first segment";
  }
  host::Elf32ProgramHeader& first = layout.segments.front();
  // A first segment at offset 0x80 and address 0 with the record at address 0x1000 gives 0x1080.
  first.physicalAddress = first.offset + (info->address - first.address);
  return std::nullopt;
}

// Converts each `.rel.X` of an allocated section X into the console's `.rel.X`; relocations of
// anything else (debugging information) do not concern the loader.
Error PlaceRelocations(std::span<const std::uint8_t> linked, const host::Elf32File& elf,
                       const std::vector<host::Elf32ProgramHeader>& loads,
                       const std::map<std::size_t, std::size_t>& outputIndex, Layout& layout) {
  // Read lazily and at most once, so an image whose kept sections have no relocations packs
  // without reading a symbol table.
  std::optional<std::vector<Elf32Symbol>> symbols;
  for (const host::Elf32Section& section : elf.sections) {
    if (section.type != host::kElfSectionRelocations) continue;
    // sh_info names the section the relocations apply to, and an index past the table refuses the
    // image.
    if (section.info >= elf.sections.size()) {
      return "relocation section " + section.name + " applies to section " +
             std::to_string(section.info) + ", which does not exist";
    }
    const auto target = outputIndex.find(section.info);
    // Relocations for sections that were not kept are dropped.
    if (target == outputIndex.end()) continue;
    if (!symbols) {
      auto read = ReadSymbols(linked, elf);
      if (auto* error = std::get_if<std::string>(&read)) return *error;
      symbols = std::get<std::vector<Elf32Symbol>>(std::move(read));
    }
    auto converted = ConvertRelocations(linked, elf, section, *symbols, loads);
    if (auto* error = std::get_if<std::string>(&converted)) return *error;
    auto& entries = std::get<std::vector<ConsoleRelocation>>(converted);
    // A section whose conversion leaves no entries produces no output section.
    if (entries.empty()) continue;
    host::Elf32Section placed;
    placed.name = section.name;
    placed.type = host::kPrxRelocationSection;
    // info holds the target's index in the output, not in the image.
    placed.info = static_cast<std::uint32_t>(target->second);
    placed.alignment = kTableAlignment;
    placed.entrySize = 8;
    ByteWriter bytes;
    // Each entry is 8 bytes, offset then info, little-endian.
    for (const ConsoleRelocation& relocation : entries) {
      bytes.U32(relocation.offset);
      bytes.U32(relocation.info);
    }
    AddTable(layout, std::move(placed), bytes.Take());
  }
  return std::nullopt;
}

// Keeps the image's function symbols as `.symtab` and `.strtab`, outside the segments, so that
// faults and profiles can name functions; an image without a symbol table packs without them.
void PlaceFunctionSymbols(std::span<const std::uint8_t> linked, const host::Elf32File& elf,
                          const std::map<std::size_t, std::size_t>& outputIndex, Layout& layout) {
  const auto read = ReadSymbols(linked, elf);
  const auto* symbols = std::get_if<std::vector<Elf32Symbol>>(&read);
  // With no symbol table, or one that cannot be read, the module simply has no .symtab or .strtab.
  if (symbols == nullptr) return;
  FunctionSymbolTable kept = KeepFunctionSymbols(*symbols, outputIndex);
  host::Elf32Section table;
  table.name = ".symtab";
  table.type = host::kElfSectionSymbols;
  // layout.sections.size() is the index .symtab is about to get, so +1 is the index of .strtab,
  // which AddTable appends next.
  table.link = static_cast<std::uint32_t>(layout.sections.size() + 1);  // .strtab follows
  table.info = kept.firstGlobal;
  table.alignment = kTableAlignment;
  table.entrySize = 16;
  AddTable(layout, std::move(table), std::move(kept.entries));
  host::Elf32Section names;
  names.name = ".strtab";
  names.type = host::kElfSectionStrings;
  names.alignment = 1;
  AddTable(layout, std::move(names),
           std::vector<std::uint8_t>(kept.names.begin(), kept.names.end()));
}

void WriteHeader(ByteWriter& out, const host::Elf32Header& linked, const Layout& layout,
                 std::uint32_t sectionHeaderOffset) {
  // e_ident: magic, class 1 (32-bit), data 1 (little-endian) and version 1, with the rest of the
  // array zeroed.
  out.Bytes(std::array<std::uint8_t, 16>{0x7F, 'E', 'L', 'F', 1, 1, 1});
  out.U16(host::kPrxElfType);
  out.U16(linked.machine);
  out.U32(1);
  out.U32(linked.entry);
  // Program headers start right after the ELF header, where PlaceSegments reserved room for them.
  out.U32(static_cast<std::uint32_t>(host::kElf32HeaderSize));
  out.U32(sectionHeaderOffset);
  out.U32(linked.flags);
  out.U16(static_cast<std::uint16_t>(host::kElf32HeaderSize));
  out.U16(static_cast<std::uint16_t>(host::kElf32ProgramHeaderSize));
  out.U16(static_cast<std::uint16_t>(layout.segments.size()));
  out.U16(static_cast<std::uint16_t>(host::kElf32SectionHeaderSize));
  out.U16(static_cast<std::uint16_t>(layout.sections.size()));
  // This holds only because Write appends .shstrtab before calling this.
  out.U16(static_cast<std::uint16_t>(layout.sections.size() - 1));  // .shstrtab comes last
}

void WriteProgramHeader(ByteWriter& out, const host::Elf32ProgramHeader& segment) {
  // Fields in Elf32_Phdr order.
  for (const std::uint32_t field :
       {segment.type, segment.offset, segment.address, segment.physicalAddress, segment.fileSize,
        segment.memorySize, segment.flags, segment.alignment}) {
    out.U32(field);
  }
}

void WriteSectionHeader(ByteWriter& out, const host::Elf32Section& section,
                        std::uint32_t nameOffset) {
  // Fields in Elf32_Shdr order; the name is an offset into .shstrtab.
  for (const std::uint32_t field :
       {nameOffset, section.type, section.flags, section.address, section.offset, section.size,
        section.link, section.info, section.alignment, section.entrySize}) {
    out.U32(field);
  }
}

// Writes the file: headers, segment data, relocation entries, symbols, section names, section
// headers.
std::vector<std::uint8_t> Write(const host::Elf32Header& linked, Layout& layout) {
  // The data ends at the furthest segment end, and never before the end of the header.
  std::uint64_t end = host::kElf32HeaderSize;
  for (const auto& segment : layout.segments) {
    end = std::max<std::uint64_t>(end, segment.offset + segment.fileSize);
  }
  // Tables were appended last, so they occupy the final tables.size() section slots.
  const std::size_t firstTable = layout.sections.size() - layout.tables.size();
  for (std::size_t i = firstTable; i < layout.sections.size(); ++i) {
    // Each table starts at its own alignment: an end of 0x1235 puts a 4-aligned table at 0x1238.
    end = AlignUp(end, layout.sections[i].alignment);
    layout.sections[i].offset = static_cast<std::uint32_t>(end);
    end += layout.sections[i].size;
  }
  host::Elf32Section names;
  names.name = ".shstrtab";
  names.type = host::kElfSectionStrings;
  names.alignment = 1;
  layout.sections.push_back(names);
  std::string nameText(1, '\0');
  std::vector<std::uint32_t> nameOffsets = {0};
  // The loop reaches .shstrtab itself, so its own name is in the table; the null section keeps
  // offset 0, which is the leading NUL.
  for (std::size_t i = 1; i < layout.sections.size(); ++i) {
    nameOffsets.push_back(static_cast<std::uint32_t>(nameText.size()));
    nameText += layout.sections[i].name + '\0';
  }
  layout.sections.back().offset = static_cast<std::uint32_t>(end);
  layout.sections.back().size = static_cast<std::uint32_t>(nameText.size());
  // Section headers follow the names, rounded up to 4 bytes.
  const std::uint64_t sectionHeaderOffset = AlignUp(end + nameText.size(), kTableAlignment);

  ByteWriter out;
  WriteHeader(out, linked, layout, static_cast<std::uint32_t>(sectionHeaderOffset));
  for (const auto& segment : layout.segments) WriteProgramHeader(out, segment);
  for (std::size_t i = 0; i < layout.segments.size(); ++i) {
    // Offsets rise in the order they are written, so each PadTo only adds zero bytes.
    out.PadTo(layout.segments[i].offset);
    out.Bytes(layout.segmentData[i]);
  }
  for (std::size_t i = 0; i < layout.tables.size(); ++i) {
    out.PadTo(layout.sections[firstTable + i].offset);
    out.Bytes(layout.tables[i]);
  }
  out.PadTo(layout.sections.back().offset);
  out.Text(nameText);
  out.PadTo(sectionHeaderOffset);
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    WriteSectionHeader(out, layout.sections[i], nameOffsets[i]);
  }
  return out.Take();
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> PackPrx(std::span<const std::uint8_t> linked) {
  auto read = host::ReadElf32(linked);
  if (auto* error = std::get_if<std::string>(&read)) return *error;
  const host::Elf32File& elf = std::get<host::Elf32File>(read);
  std::vector<host::Elf32ProgramHeader> loads;
  // Only PT_LOAD headers are kept; every other program header is left out of the output.
  std::copy_if(elf.programHeaders.begin(), elf.programHeaders.end(), std::back_inserter(loads),
               [](const auto& program) { return program.type == host::kElfSegmentLoad; });
  if (auto error = CheckImage(elf, loads)) return *error;
  // A forbidden instruction refuses the image before any layout work is done.
  if (auto error = FindForbiddenCode(linked, elf)) return *error;

  Layout layout;
  std::map<std::size_t, std::size_t> outputIndex;
  // Segments are placed first because section offsets derive from them, and PlaceSections must run
  // before the tables, which need outputIndex.
  PlaceSegments(linked, loads, layout);
  if (auto error = PlaceSections(elf, layout, outputIndex)) return *error;
  if (auto error = PlaceRelocations(linked, elf, loads, outputIndex, layout)) return *error;
  // Symbols come after relocations, so their tables follow the relocation tables in the file.
  PlaceFunctionSymbols(linked, elf, outputIndex, layout);
  return Write(elf.header, layout);
}

// Reads the image on its own; an unreadable file gives no warning, which leaves PackPrx to report
// it.
std::optional<std::string> PackWarning(std::span<const std::uint8_t> linked) {
  auto read = host::ReadElf32(linked);
  if (!std::holds_alternative<host::Elf32File>(read)) return std::nullopt;
  return FindVectorUnitCode(linked, std::get<host::Elf32File>(read));
}

}  // namespace prx
