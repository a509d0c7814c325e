/*
 * Parses the headers of a 32-bit little-endian ELF image into an Elf32File, checking every table
 * and data range against the file's size before keeping it. ReadElf32 first checks the 52-byte
 * header and its identification bytes. ReadHeader then copies the fixed fields, ReadProgramHeaders
 * reads the segments, and ReadSections reads the section headers, resolves their names and checks
 * each section's data. Each step returns its first problem as a message saying what is wrong and
 * where, and that message ends the whole read. SectionData relies on this checking to slice a
 * section with no further bounds test.
 */
#include "loader/elf32_file.h"

#include <array>
#include <optional>

#include "common/byte_reader.h"
#include "common/hex_text.h"

namespace host {

namespace {

// These are the four identification bytes every ELF file starts with.
constexpr std::array<std::uint8_t, 4> kMagic = {0x7F, 'E', 'L', 'F'};
// These are the values of identification byte 4 (class) and byte 5 (data encoding) that this
// reader accepts.
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kLittleEndian = 1;

using Result = std::variant<Elf32File, std::string>;

// Where the header fields sit; the reader has checked the whole header is there.
Elf32Header ReadHeader(const ByteReader& in) {
  Elf32Header header;
  // Offsets follow the ELF32 header layout. Bytes 42 and 46 hold the entry sizes, which the table
  // readers check instead of storing.
  header.type = *in.U16(16);
  header.machine = *in.U16(18);
  header.entry = *in.U32(24);
  header.programHeaderOffset = *in.U32(28);
  header.sectionHeaderOffset = *in.U32(32);
  header.flags = *in.U32(36);
  header.programHeaderCount = *in.U16(44);
  header.sectionHeaderCount = *in.U16(48);
  header.sectionNamesIndex = *in.U16(50);
  return header;
}

// Builds the table description used in messages, e.g. ("program headers", offset, 3, 32) gives
// "program headers at offset <hex> (3 x 32 bytes)".
std::string TableRange(const char* what, std::uint64_t offset, std::uint64_t count,
                       std::uint64_t entrySize) {
  return std::string(what) + " at offset " + Hex(offset) + " (" + std::to_string(count) + " x " +
         std::to_string(entrySize) + " bytes)";
}

std::optional<std::string> ReadProgramHeaders(const ByteReader& in, Elf32File& file) {
  const Elf32Header& header = file.header;
  // A file with no program headers is not refused here, and its entry size is then left unchecked.
  if (header.programHeaderCount == 0) return std::nullopt;
  if (*in.U16(42) != kElf32ProgramHeaderSize) {
    return "program header entry size " + std::to_string(*in.U16(42)) + ", 32 expected";
  }
  // The count is at most 65535, so count × 32 is computed in 64 bits without overflow before
  // Contains checks it.
  if (!in.Contains(header.programHeaderOffset,
                   header.programHeaderCount * kElf32ProgramHeaderSize)) {
    return TableRange("program headers", header.programHeaderOffset, header.programHeaderCount,
                      kElf32ProgramHeaderSize) +
           " run past the end of the file (" + Hex(in.size()) + " bytes)";
  }
  for (unsigned i = 0; i < header.programHeaderCount; ++i) {
    // The offset of each entry is computed in 64 bits, and the whole table has already been
    // checked to lie in the file.
    const std::uint64_t at = header.programHeaderOffset + i * kElf32ProgramHeaderSize;
    Elf32ProgramHeader program;
    program.type = *in.U32(at);
    program.offset = *in.U32(at + 4);
    program.address = *in.U32(at + 8);
    program.physicalAddress = *in.U32(at + 12);
    program.fileSize = *in.U32(at + 16);
    program.memorySize = *in.U32(at + 20);
    program.flags = *in.U32(at + 24);
    program.alignment = *in.U32(at + 28);
    const std::string name = "segment " + std::to_string(i);
    // A segment with no file bytes is kept whatever its offset says, since none of its bytes are
    // read.
    if (program.fileSize != 0 && !in.Contains(program.offset, program.fileSize)) {
      return name + ": data at offset " + Hex(program.offset) + " (" + Hex(program.fileSize) +
             " bytes) runs past the end of the file (" + Hex(in.size()) + " bytes)";
    }
    file.programHeaders.push_back(program);
  }
  return std::nullopt;
}

std::optional<std::string> ReadSectionHeaders(const ByteReader& in, Elf32File& file,
                                              std::vector<std::uint32_t>& nameOffsets) {
  const Elf32Header& header = file.header;
  // This is only reached with at least one section, and the entry size must then be exactly 40.
  if (*in.U16(46) != kElf32SectionHeaderSize) {
    return "section header entry size " + std::to_string(*in.U16(46)) + ", 40 expected";
  }
  if (!in.Contains(header.sectionHeaderOffset,
                   header.sectionHeaderCount * kElf32SectionHeaderSize)) {
    return TableRange("section headers", header.sectionHeaderOffset, header.sectionHeaderCount,
                      kElf32SectionHeaderSize) +
           " run past the end of the file (" + Hex(in.size()) + " bytes)";
  }
  for (unsigned i = 0; i < header.sectionHeaderCount; ++i) {
    const std::uint64_t at = header.sectionHeaderOffset + i * kElf32SectionHeaderSize;
    Elf32Section section;
    // Name offsets are kept aside, because names can be resolved only once the names section is
    // known.
    nameOffsets.push_back(*in.U32(at));
    section.type = *in.U32(at + 4);
    section.flags = *in.U32(at + 8);
    section.address = *in.U32(at + 12);
    section.offset = *in.U32(at + 16);
    section.size = *in.U32(at + 20);
    section.link = *in.U32(at + 24);
    section.info = *in.U32(at + 28);
    section.alignment = *in.U32(at + 32);
    section.entrySize = *in.U32(at + 36);
    file.sections.push_back(section);
  }
  return std::nullopt;
}

std::string DataPastEnd(const std::string& what, const Elf32Section& section,
                        const ByteReader& in) {
  return what + ": data at offset " + Hex(section.offset) + " (" + Hex(section.size) +
         " bytes) runs past the end of the file (" + Hex(in.size()) + " bytes)";
}

std::optional<std::string> ReadSections(const ByteReader& in, Elf32File& file) {
  const Elf32Header& header = file.header;
  // A file without section headers gets no sections and no name checks.
  if (header.sectionHeaderCount == 0) return std::nullopt;
  std::vector<std::uint32_t> nameOffsets;
  if (auto error = ReadSectionHeaders(in, file, nameOffsets)) return error;

  // Index 0 is the null section, so it cannot be the names table, and an index past the table
  // names nothing.
  if (header.sectionNamesIndex == 0 || header.sectionNamesIndex >= file.sections.size()) {
    return "section names index " + std::to_string(header.sectionNamesIndex) + " names no section";
  }
  const Elf32Section& names = file.sections[header.sectionNamesIndex];
  if (names.HasFileData() && !in.Contains(names.offset, names.size)) {
    return DataPastEnd("section names", names, in);
  }
  // The dereference holds because Contains was checked just above. A names section with no file
  // data gives an empty reader to look names up in.
  const ByteReader nameBytes(names.HasFileData() ? *in.Slice(names.offset, names.size)
                                                 : std::span<const std::uint8_t>());
  for (std::size_t i = 0; i < file.sections.size(); ++i) {
    auto name = nameBytes.String(nameOffsets[i]);
    // A section whose name has no terminating NUL in the names section fails the whole read.
    if (!name) {
      return "section " + std::to_string(i) + ": name at offset " + Hex(nameOffsets[i]) +
             " of the section names has no NUL inside them";
    }
    file.sections[i].name = *name;
  }
  // Data ranges are checked after every name is set, so each message can name its section.
  for (const Elf32Section& section : file.sections) {
    if (section.HasFileData() && !in.Contains(section.offset, section.size)) {
      return DataPastEnd("section " + section.name, section, in);
    }
  }
  return std::nullopt;
}

}  // namespace

Result ReadElf32(std::span<const std::uint8_t> bytes) {
  const ByteReader in(bytes);
  // The whole 52-byte header must be present before any byte of it is read, which lets ReadHeader
  // dereference its reads directly.
  if (!in.Contains(0, kElf32HeaderSize)) {
    return "truncated ELF header: " + std::to_string(in.size()) + " bytes, 52 needed";
  }
  for (std::size_t i = 0; i < kMagic.size(); ++i) {
    if (bytes[i] != kMagic[i]) return "not an ELF file (bad magic)";
  }
  if (bytes[4] != kClass32) return "not a 32-bit ELF file (class " + std::to_string(bytes[4]) + ")";
  if (bytes[5] != kLittleEndian) {
    return "not a little-endian ELF file (data encoding " + std::to_string(bytes[5]) + ")";
  }

  Elf32File file;
  file.header = ReadHeader(in);
  // Program headers are read first, and sections are read only when the segments pass.
  if (auto error = ReadProgramHeaders(in, file)) return *error;
  if (auto error = ReadSections(in, file)) return *error;
  return file;
}

std::span<const std::uint8_t> SectionData(std::span<const std::uint8_t> bytes,
                                          const Elf32Section& section) {
  // A zero-filled or empty section gives an empty span. Otherwise subspan relies on ReadElf32
  // having checked offset and size against these same bytes.
  if (!section.HasFileData()) return {};
  return bytes.subspan(section.offset, section.size);
}

}  // namespace host
