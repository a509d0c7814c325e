// The headers of a 32-bit little-endian ELF file, read from its bytes with every offset and size
// checked, for the console module reader and the packager.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace host {

inline constexpr std::uint16_t kElfMachineMips = 8;
inline constexpr std::uint32_t kElfSegmentLoad = 1;
inline constexpr std::uint32_t kElfSectionSymbols = 2;
inline constexpr std::uint32_t kElfSectionStrings = 3;
inline constexpr std::uint32_t kElfSectionNoBits = 8;
inline constexpr std::uint32_t kElfSectionRelocations = 9;
inline constexpr std::uint32_t kElfSectionAllocated = 0x2;
inline constexpr std::uint32_t kElfSectionExecutable = 0x4;

inline constexpr std::uint64_t kElf32HeaderSize = 52;
inline constexpr std::uint64_t kElf32ProgramHeaderSize = 32;
inline constexpr std::uint64_t kElf32SectionHeaderSize = 40;

struct Elf32Header {
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::uint32_t entry = 0;
  std::uint32_t programHeaderOffset = 0;
  std::uint32_t sectionHeaderOffset = 0;
  std::uint32_t flags = 0;
  std::uint16_t programHeaderCount = 0;
  std::uint16_t sectionHeaderCount = 0;
  std::uint16_t sectionNamesIndex = 0;
};

struct Elf32ProgramHeader {
  std::uint32_t type = 0;
  std::uint32_t offset = 0;
  std::uint32_t address = 0;
  std::uint32_t physicalAddress = 0;
  std::uint32_t fileSize = 0;
  std::uint32_t memorySize = 0;
  std::uint32_t flags = 0;
  std::uint32_t alignment = 0;
};

struct Elf32Section {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t address = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint32_t alignment = 0;
  std::uint32_t entrySize = 0;

  bool Allocated() const { return (flags & kElfSectionAllocated) != 0; }
  bool Executable() const { return (flags & kElfSectionExecutable) != 0; }
  // Whether the file holds the section's bytes (a zero-filled section has none there).
  bool HasFileData() const { return type != kElfSectionNoBits && size != 0; }
};

struct Elf32File {
  Elf32Header header;
  std::vector<Elf32ProgramHeader> programHeaders;
  // Every section, at its index in the file; index 0 is the null section.
  std::vector<Elf32Section> sections;
};

// The file's headers, or the reason they cannot be read: what is wrong and where. Every program
// header's and section's data is checked to lie inside `bytes`.
std::variant<Elf32File, std::string> ReadElf32(std::span<const std::uint8_t> bytes);

// The bytes the file holds for a section of a file ReadElf32 accepted; none for a zero-filled one.
std::span<const std::uint8_t> SectionData(std::span<const std::uint8_t> bytes,
                                          const Elf32Section& section);

}  // namespace host
