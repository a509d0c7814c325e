/*
 * Reads a console module (PRX) into a PrxFile. ReadElf32 checks the ELF structure first, and
 * ReadPrx then requires the console ELF type and MIPS. It copies each segment's file bytes, finds
 * the code ranges, reads the module-information record from the first segment, and walks the
 * export tables, the import tables and every relocation section. ModuleMemory resolves
 * module-relative addresses through the copied segments, and the table readers use it to check
 * every address they follow. Each reader returns its first problem as a message that says where
 * the problem lies, and ReadPrx stops at the first one. Function symbols are read last.
 */
#include "loader/prx_file.h"

#include <algorithm>
#include <cstring>

#include "common/byte_reader.h"
#include "common/hex_text.h"
#include "loader/elf32_file.h"
#include "loader/prx_functions.h"

namespace host {

namespace {

using Result = std::variant<PrxFile, std::string>;
using Error = std::optional<std::string>;

// This bit, set in the first program header's physical address, marks a kernel module, and only
// user modules are accepted.
constexpr std::uint32_t kKernelModuleBit = 0x80000000;
// The record holds the module name in a fixed 28-byte field that follows 4 bytes of attributes and
// version.
constexpr std::uint64_t kNameSize = 28;
// These are table sizes in bytes. The Words constants are what byte 8 of each table must hold: the
// same sizes counted in 32-bit words (16 = 4 × 4, 20 = 5 × 4).
constexpr std::uint64_t kExportTableSize = 16;
constexpr std::uint64_t kImportTableSize = 20;
constexpr std::uint8_t kExportTableWords = 4;
constexpr std::uint8_t kImportTableWords = 5;
// Each import stub takes 8 bytes, so stub i of a table lies at the table's stub address plus 8 ×
// i.
constexpr std::uint64_t kStubSize = 8;
constexpr std::uint64_t kRelocationSize = 8;
// One past the highest 32-bit address, used to check where a segment ends without wrapping.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
constexpr std::uint32_t kExecutableSegmentFlag = 1;

// The module's memory as the file holds it: module-relative addresses resolved through the
// segments' file data.
class ModuleMemory {
 public:
  // Only a reference to the segment vector is kept, so that vector must outlive this object and
  // must not change while the object is in use.
  explicit ModuleMemory(const std::vector<PrxSegment>& segments) : segments_(segments) {}

  // The bytes of [address, address + length), when they all lie in one segment's file data.
  std::optional<ByteReader> Range(std::uint64_t address, std::uint64_t length) const {
    // Only file data is searched. The first segment that holds the whole range answers, so a range
    // split across two segments is refused even when the segments touch.
    for (const PrxSegment& segment : segments_) {
      if (address < segment.address) continue;
      auto bytes = ByteReader(segment.bytes).Slice(address - segment.address, length);
      if (bytes) return ByteReader(*bytes);
    }
    return std::nullopt;
  }

  // Whether the address lies in a segment once loaded, zero-filled part included.
  bool Maps(std::uint64_t address) const {
    for (const PrxSegment& segment : segments_) {
      // Unlike Range, this counts the zero-filled tail past the file data. A segment at 0 with
      // 0x100 file bytes and 0x180 bytes in memory maps 0x150, but Range cannot read that address.
      if (address >= segment.address && address - segment.address < segment.memorySize) {
        return true;
      }
    }
    return false;
  }

  // The NUL-terminated name at `address`; `table` says whose name it is in a message.
  std::variant<std::string, Error> Name(std::uint32_t address, const std::string& table) const {
    for (const PrxSegment& segment : segments_) {
      // The first segment whose file data holds the address decides. A name that runs off the end
      // of that segment is an error even when another segment follows.
      if (address < segment.address || address - segment.address >= segment.fileSize) continue;
      if (auto name = ByteReader(segment.bytes).String(address - segment.address)) return *name;
      return Error(table + ": library name at " + Hex(address) +
                   " has no NUL before the end of its segment");
    }
    return Error(table + ": library name at " + Hex(address) + " lies outside the segments");
  }

 private:
  const std::vector<PrxSegment>& segments_;
};

Error ReadSegments(std::span<const std::uint8_t> bytes, const Elf32File& elf, PrxFile& prx) {
  if (elf.programHeaders.empty()) return "no loadable segment (no program headers)";
  for (std::size_t i = 0; i < elf.programHeaders.size(); ++i) {
    const Elf32ProgramHeader& program = elf.programHeaders[i];
    const std::string name = "segment " + std::to_string(i);
    // Any program header that is not loadable refuses the module.
    if (program.type != kElfSegmentLoad) {
      return name + ": program header type " + Hex(program.type) + ", only loadable (1) expected";
    }
    if (program.fileSize > program.memorySize) {
      return name + ": file size " + Hex(program.fileSize) + " exceeds its memory size " +
             Hex(program.memorySize);
    }
    // The end is summed in 64 bits. Address 0xFFFFF000 with 0x2000 bytes ends at 0x100001000,
    // which is past 2^32, so it is refused.
    if (std::uint64_t{program.address} + program.memorySize > kAddressSpace) {
      return name + ": address " + Hex(program.address) + " + memory size " +
             Hex(program.memorySize) + " passes the end of the 32-bit address space";
    }
    // The ELF reader has checked the data lies inside the file.
    const auto data = program.fileSize == 0 ? std::span<const std::uint8_t>()
                                            : bytes.subspan(program.offset, program.fileSize);
    // Each segment's file bytes are copied, so the PrxFile does not refer to the input span.
    prx.segments.push_back({program.address, program.offset, program.fileSize, program.memorySize,
                            program.flags, program.alignment,
                            std::vector<std::uint8_t>(data.begin(), data.end())});
  }
  return std::nullopt;
}

// Only sections inside an executable segment can be code; the packager keeps them all.
void ReadCode(const Elf32File& elf, PrxFile& prx) {
  // A section is code only when it lies wholly inside one executable segment's memory, with the
  // end computed in 64 bits.
  const auto inExecutableSegment = [&](std::uint64_t address, std::uint64_t size) {
    return std::any_of(prx.segments.begin(), prx.segments.end(), [&](const PrxSegment& segment) {
      return (segment.flags & kExecutableSegmentFlag) != 0 && address >= segment.address &&
             address + size <= std::uint64_t{segment.address} + segment.memorySize;
    });
  };
  for (const Elf32Section& section : elf.sections) {
    // Only allocated, executable sections that have file data are taken.
    if (!section.Allocated() || !section.Executable() || !section.HasFileData()) continue;
    if (!inExecutableSegment(section.address, section.size)) continue;
    prx.code.push_back({section.address, section.size});
  }
  // When no section qualifies, for example in a file without section headers, each non-empty
  // executable segment is taken whole.
  if (prx.code.empty()) {
    for (const PrxSegment& segment : prx.segments) {
      if ((segment.flags & kExecutableSegmentFlag) != 0 && segment.memorySize != 0)
        prx.code.push_back({segment.address, segment.memorySize});
    }
  }
  // The ranges are sorted by address so that one pass can merge them.
  std::sort(prx.code.begin(), prx.code.end(),
            [](const PrxCodeRange& a, const PrxCodeRange& b) { return a.address < b.address; });
  // Overlapping or touching ranges are one.
  std::vector<PrxCodeRange> merged;
  for (const PrxCodeRange& range : prx.code) {
    // [0x100, 0x180) followed by [0x180, 0x200) touch and become [0x100, 0x200). [0x100, 0x200)
    // followed by [0x120, 0x160) stays [0x100, 0x200), because the merged end is the larger of the
    // two ends.
    if (!merged.empty() &&
        range.address <= std::uint64_t{merged.back().address} + merged.back().size) {
      const std::uint64_t end =
          std::max<std::uint64_t>(std::uint64_t{merged.back().address} + merged.back().size,
                                  std::uint64_t{range.address} + range.size);
      merged.back().size = static_cast<std::uint32_t>(end - merged.back().address);
    } else {
      merged.push_back(range);
    }
  }
  prx.code = std::move(merged);
}

Error ReadModuleInfo(const ByteReader& in, const Elf32ProgramHeader& first, PrxFile& prx) {
  // The record's file offset is stored in the first program header's physical-address field.
  const std::uint32_t offset = first.physicalAddress;
  if ((offset & kKernelModuleBit) != 0) {
    return "first program header marks a kernel module (physical address " + Hex(offset) +
           "); a user module expected";
  }
  if (offset == 0) {
    return "no module information record: the first program header's physical address is 0";
  }
  // Written as differences so nothing wraps. The offset must lie in the first segment's file data,
  // with at least kPrxModuleInfoSize bytes left after it.
  if (offset < first.offset || offset - first.offset > first.fileSize ||
      first.fileSize - (offset - first.offset) < kPrxModuleInfoSize) {
    return "module information record at offset " + Hex(offset) +
           " lies outside the first segment (offset " + Hex(first.offset) + ", " +
           Hex(first.fileSize) + " bytes)";
  }
  PrxModuleInfo& info = prx.info;
  // Fields are read from the file bytes, not the segment copies. Attributes and the version bytes
  // come first, then the 28-byte name, then gp and the four table bounds at offsets 32 to 48.
  info.attributes = *in.U16(offset);
  info.versionMinor = *in.U8(offset + 2);
  info.versionMajor = *in.U8(offset + 3);
  const auto name = *in.Slice(offset + 4, kNameSize);
  // The name must end inside its 28 bytes, so a name that fills all 28 is refused.
  const void* end = std::memchr(name.data(), 0, name.size());
  if (end == nullptr) {
    return "module name at offset " + Hex(offset + 4) + " has no NUL in its 28 bytes";
  }
  info.name.assign(reinterpret_cast<const char*>(name.data()), static_cast<const char*>(end));
  info.gp = *in.U32(offset + 32);
  info.exportsStart = *in.U32(offset + 36);
  info.exportsEnd = *in.U32(offset + 40);
  info.importsStart = *in.U32(offset + 44);
  info.importsEnd = *in.U32(offset + 48);
  return std::nullopt;
}

// Checks that [start, end) is an ordered range of the segments' file data.
Error CheckTableRange(const ModuleMemory& memory, const char* tables, std::uint32_t start,
                      std::uint32_t end) {
  // Equal start and end mean there are no tables, and that case passes without a range check.
  if (start > end) {
    return std::string(tables) + ": start " + Hex(start) + " lies after their end " + Hex(end);
  }
  // The whole range must lie in one segment's file data. Every TableAt read below lies inside that
  // range, so its Range result exists.
  if (start != end && !memory.Range(start, end - start)) {
    return std::string(tables) + " " + Hex(start) + "-" + Hex(end) +
           " lie outside the segments' file data";
  }
  return std::nullopt;
}

// Reads one table's fixed part, checking it ends inside the range and has the expected size.
std::variant<ByteReader, Error> TableAt(const ModuleMemory& memory, const std::string& table,
                                        std::uint32_t at, std::uint32_t end, std::uint64_t size,
                                        std::uint8_t words) {
  // The callers loop only while at < end, so end - at does not wrap. A last table shorter than its
  // size is refused.
  if (end - at < size) {
    return Error(table + " runs past the end of the tables (" + Hex(end) + ")");
  }
  const ByteReader entry = *memory.Range(at, size);
  // Byte 8 of each table holds the table's size in 32-bit words.
  if (*entry.U8(8) != words) {
    return Error(table + ": size " + std::to_string(*entry.U8(8)) + " words, " +
                 std::to_string(words) + " expected");
  }
  return entry;
}

Error ReadExport(const ModuleMemory& memory, const ByteReader& entry, const std::string& table,
                 PrxExport& exported) {
  // A zero name address leaves the library name empty, since an export table may be nameless.
  const std::uint32_t nameAddress = *entry.U32(0);
  if (nameAddress != 0) {
    auto name = memory.Name(nameAddress, table);
    if (auto* error = std::get_if<Error>(&name)) return *error;
    exported.library = std::get<std::string>(name);
  }
  exported.version = *entry.U16(4);
  exported.attributes = *entry.U16(6);
  const unsigned variables = *entry.U8(9);
  const unsigned functions = *entry.U16(10);
  const std::uint32_t arrayAddress = *entry.U32(12);
  // The sum is taken in 64 bits and is at most 255 variables plus 65535 functions.
  const std::uint64_t count = functions + variables;
  if (count == 0) return std::nullopt;
  // The array holds every NID first, then every address, 4 bytes each. For example, 2 functions
  // and 1 variable take 24 bytes, with NIDs at 0, 4 and 8 and addresses at 12, 16 and 20.
  const auto array = memory.Range(arrayAddress, count * 8);
  if (!array) {
    return table + ": NID and address array at " + Hex(arrayAddress) + " (" + Hex(count * 8) +
           " bytes) lies outside the segments";
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const PrxExportedSymbol symbol = {*array->U32(4 * i), *array->U32(4 * (count + i))};
    // Functions come before variables in both halves. An address may point into a segment's
    // zero-filled part, since Maps counts that part.
    if (!memory.Maps(symbol.address)) {
      return table + ": NID " + HexWord(symbol.nid) + " points at " + Hex(symbol.address) +
             ", outside the segments";
    }
    (i < functions ? exported.functions : exported.variables).push_back(symbol);
  }
  return std::nullopt;
}

Error ReadExports(const ModuleMemory& memory, PrxFile& prx) {
  const std::uint32_t start = prx.info.exportsStart;
  const std::uint32_t end = prx.info.exportsEnd;
  if (auto error = CheckTableRange(memory, "export tables", start, end)) return error;
  // Tables sit back to back, 16 bytes apart, from start to end.
  for (std::uint32_t at = start; at < end; at += kExportTableSize) {
    const std::string table = "export table at " + Hex(at);
    auto entry = TableAt(memory, table, at, end, kExportTableSize, kExportTableWords);
    if (auto* error = std::get_if<Error>(&entry)) return *error;
    PrxExport exported;
    if (auto error = ReadExport(memory, std::get<ByteReader>(entry), table, exported)) return error;
    prx.exports.push_back(std::move(exported));
  }
  return std::nullopt;
}

Error ReadImport(const ModuleMemory& memory, const ByteReader& entry, const std::string& table,
                 PrxImport& imported) {
  const std::uint32_t nameAddress = *entry.U32(0);
  // Unlike an export table, an import table must name its library.
  if (nameAddress == 0) return table + ": no library name";
  auto name = memory.Name(nameAddress, table);
  if (auto* error = std::get_if<Error>(&name)) return *error;
  imported.library = std::get<std::string>(name);
  imported.version = *entry.U16(4);
  imported.attributes = *entry.U16(6);
  // A table that imports any variables refuses the module.
  if (const unsigned variables = *entry.U8(9); variables != 0) {
    return table + ": imports " + std::to_string(variables) +
           " variables; only functions can be bound";
  }
  const std::uint64_t count = *entry.U16(10);
  const std::uint32_t nidAddress = *entry.U32(12);
  const std::uint32_t stubAddress = *entry.U32(16);
  // A table that imports nothing needs no arrays, so its array addresses go unchecked.
  if (count == 0) return std::nullopt;
  const auto nids = memory.Range(nidAddress, count * 4);
  if (!nids) {
    return table + ": NID array at " + Hex(nidAddress) + " (" + Hex(count * 4) +
           " bytes) lies outside the segments";
  }
  // The stubs only need to lie inside one segment's file data, and their bytes are not read here.
  if (!memory.Range(stubAddress, count * kStubSize)) {
    return table + ": stub array at " + Hex(stubAddress) + " (" + Hex(count * kStubSize) +
           " bytes) lies outside the segments";
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    // NID i is paired with the address of stub i, so stubs at 0x2000 give 0x2000, 0x2008 and
    // 0x2010. The range check has placed every stub below 2^32, so the cast keeps each address
    // whole.
    imported.functions.push_back(
        {*nids->U32(4 * i), static_cast<std::uint32_t>(stubAddress + kStubSize * i)});
  }
  return std::nullopt;
}

Error ReadImports(const ModuleMemory& memory, PrxFile& prx) {
  const std::uint32_t start = prx.info.importsStart;
  const std::uint32_t end = prx.info.importsEnd;
  if (auto error = CheckTableRange(memory, "import tables", start, end)) return error;
  for (std::uint32_t at = start; at < end; at += kImportTableSize) {
    const std::string table = "import table at " + Hex(at);
    auto entry = TableAt(memory, table, at, end, kImportTableSize, kImportTableWords);
    if (auto* error = std::get_if<Error>(&entry)) return *error;
    PrxImport imported;
    if (auto error = ReadImport(memory, std::get<ByteReader>(entry), table, imported)) return error;
    prx.imports.push_back(std::move(imported));
  }
  return std::nullopt;
}

Error ReadRelocationSection(const ByteReader& in, const Elf32Section& section, PrxFile& prx) {
  const std::string where = "relocation section " + section.name;
  // Each entry is 8 bytes: an offset word followed by an info word.
  if (section.size % kRelocationSize != 0) {
    return where + ": size " + Hex(section.size) + " is not a whole number of 8-byte entries";
  }
  // A zero-filled or empty section has no entries to read, though the size check above still
  // applies to it.
  if (!section.HasFileData()) return std::nullopt;
  for (std::uint64_t i = 0; i < section.size / kRelocationSize; ++i) {
    const std::uint64_t at = section.offset + i * kRelocationSize;
    // Entries are read by the section's file offset, which ReadElf32 has checked. The info word's
    // three low bytes fill the relocation's next three fields in order, and its top byte is
    // ignored.
    const std::uint32_t info = *in.U32(at + 4);
    const PrxRelocation relocation = {*in.U32(at), static_cast<std::uint8_t>(info),
                                      static_cast<std::uint8_t>(info >> 8),
                                      static_cast<std::uint8_t>(info >> 16)};
    const std::string entry = where + ", entry " + std::to_string(i) + " (offset " + Hex(at) + ")";
    // Only the types RelocationTypeName knows are accepted.
    if (RelocationTypeName(relocation.type).empty()) {
      return entry + ": unknown type " + std::to_string(relocation.type);
    }
    for (const std::uint8_t index : {relocation.offsetSegment, relocation.addressSegment}) {
      if (index >= prx.segments.size()) {
        return entry + ": unknown segment index " + std::to_string(index) + " (the module has " +
               std::to_string(prx.segments.size()) + " segments)";
      }
    }
    const PrxSegment& segment = prx.segments[relocation.offsetSegment];
    // The 4-byte word being relocated must lie inside its segment's memory; a 0x100-byte segment
    // allows offsets up to 0xFC. Testing for a size under 4 first keeps the subtraction from
    // wrapping.
    if (segment.memorySize < 4 || relocation.offset > segment.memorySize - 4) {
      return entry + ": offset " + Hex(relocation.offset) + " lies outside segment " +
             std::to_string(relocation.offsetSegment) + " (" + Hex(segment.memorySize) + " bytes)";
    }
    prx.relocations.push_back(relocation);
    // Entries are counted per type, keyed by the type byte.
    ++prx.relocationCounts[relocation.type];
  }
  return std::nullopt;
}

}  // namespace

// An empty view marks an unknown type, which the relocation reader refuses.
std::string_view RelocationTypeName(std::uint8_t type) {
  switch (type) {
    case kRelocationNone:
      return "R_MIPS_NONE";
    case kRelocation32:
      return "R_MIPS_32";
    case kRelocation26:
      return "R_MIPS_26";
    case kRelocationHi16:
      return "R_MIPS_HI16";
    case kRelocationLo16:
      return "R_MIPS_LO16";
    default:
      return {};
  }
}

Result ReadPrx(std::span<const std::uint8_t> bytes) {
  auto read = ReadElf32(bytes);
  if (auto* error = std::get_if<std::string>(&read)) return *error;
  const Elf32File& elf = std::get<Elf32File>(read);
  // ReadElf32 accepts any type and machine, so these checks narrow the file to console modules.
  if (elf.header.type != kPrxElfType) {
    return "ELF type " + Hex(elf.header.type) + ", a console module (0xffa0) expected";
  }
  if (elf.header.machine != kElfMachineMips) {
    return "machine " + std::to_string(elf.header.machine) + ", MIPS (8) expected";
  }

  PrxFile prx;
  prx.flags = elf.header.flags;
  prx.entry = elf.header.entry;
  const ByteReader in(bytes);
  // Segments are read first because the code ranges, the record check and ModuleMemory all use
  // them.
  if (auto error = ReadSegments(bytes, elf, prx)) return *error;
  ReadCode(elf, prx);
  // ReadSegments has already refused a file without program headers, so front() exists.
  if (auto error = ReadModuleInfo(in, elf.programHeaders.front(), prx)) return *error;
  // The readers below add only exports, imports and relocations, so the segments that memory
  // refers to stay unchanged while it is used.
  const ModuleMemory memory(prx.segments);
  // The entry must lie in a segment's memory, zero-filled part included.
  if (!memory.Maps(prx.entry)) return "entry " + Hex(prx.entry) + " lies outside the segments";
  if (auto error = ReadExports(memory, prx)) return *error;
  if (auto error = ReadImports(memory, prx)) return *error;
  // Every section of the relocation type is read, in section order, and the first bad one stops
  // the read.
  for (const Elf32Section& section : elf.sections) {
    if (section.type != kPrxRelocationSection) continue;
    if (auto error = ReadRelocationSection(in, section, prx)) return *error;
  }
  // Function symbols are read last, once everything else has passed.
  ReadFunctionSymbols(bytes, elf, prx);
  return prx;
}

}  // namespace host
