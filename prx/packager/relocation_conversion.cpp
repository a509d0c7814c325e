#include "relocation_conversion.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/byte_reader.h"
#include "common/hex_text.h"
#include "loader/prx_file.h"

namespace prx {

namespace {

constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint8_t kSectionSymbol = 3;

// PC-relative types: the distance they encode stays the same when the whole module moves.
constexpr std::array<std::uint8_t, 9> kPcRelativeTypes = {
    10,   // R_MIPS_PC16
    60,   // R_MIPS_PC21_S2
    61,   // R_MIPS_PC26_S2
    62,   // R_MIPS_PC18_S3
    63,   // R_MIPS_PC19_S2
    64,   // R_MIPS_PCHI16
    65,   // R_MIPS_PCLO16
    248,  // R_MIPS_PC32
    250,  // R_MIPS_GNU_REL16_S2
};

bool PcRelative(std::uint8_t type) {
  return std::find(kPcRelativeTypes.begin(), kPcRelativeTypes.end(), type) !=
         kPcRelativeTypes.end();
}

std::string SymbolName(const host::Elf32File& elf, const std::vector<Elf32Symbol>& symbols,
                       std::uint32_t index) {
  const Elf32Symbol& symbol = symbols[index];
  if (!symbol.name.empty()) return symbol.name;
  if (symbol.type == kSectionSymbol && symbol.section < elf.sections.size()) {
    return elf.sections[symbol.section].name;
  }
  return "symbol " + std::to_string(index);
}

// The index of the segment whose file data holds the word at `address`.
std::optional<std::size_t> SegmentHolding(const std::vector<host::Elf32ProgramHeader>& segments,
                                          std::uint32_t address) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const host::Elf32ProgramHeader& segment = segments[i];
    if (address >= segment.address && segment.fileSize >= 4 &&
        address - segment.address <= segment.fileSize - 4) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<ConsoleRelocation>, std::string> ConvertRelocations(
    std::span<const std::uint8_t> bytes, const host::Elf32File& elf,
    const host::Elf32Section& relocations, const std::vector<Elf32Symbol>& symbols,
    const std::vector<host::Elf32ProgramHeader>& segments) {
  const std::string& target = elf.sections[relocations.info].name;
  if (relocations.entrySize != kEntrySize || relocations.size % kEntrySize != 0) {
    return "relocation section " + relocations.name + ": entries of " +
           std::to_string(relocations.entrySize) + " bytes in " + host::Hex(relocations.size) +
           ", 8-byte entries expected";
  }
  const host::ByteReader entries(host::SectionData(bytes, relocations));
  std::vector<ConsoleRelocation> converted;
  for (std::uint32_t at = 0; at < entries.size(); at += kEntrySize) {
    const std::uint32_t address = *entries.U32(at);
    const std::uint32_t info = *entries.U32(at + 4);
    const auto type = static_cast<std::uint8_t>(info);
    const std::uint32_t symbolIndex = info >> 8;
    if (symbolIndex >= symbols.size()) {
      return "section " + target + ": relocation at " + host::Hex(address) + " names symbol " +
             std::to_string(symbolIndex) + ", past the symbol table";
    }
    if (type == host::kRelocationNone || PcRelative(type)) continue;
    if (host::RelocationTypeName(type).empty()) {
      return "section " + target + ": relocation of type " + std::to_string(type) + " at " +
             host::Hex(address) + " against " + SymbolName(elf, symbols, symbolIndex) +
             " cannot be applied by the console";
    }
    // An absolute value (or symbol 0, no symbol at all) does not move with the module.
    const Elf32Symbol& symbol = symbols[symbolIndex];
    if (symbol.section == kAbsoluteSection || symbol.section == kUndefinedSection) continue;
    const auto segment = SegmentHolding(segments, address);
    if (!segment) {
      return "section " + target + ": relocation at " + host::Hex(address) + " against " +
             SymbolName(elf, symbols, symbolIndex) + " lies outside the loadable segments";
    }
    // Every segment loads at the module's base plus its linked address, and the linked values are
    // addresses from 0; so adding segment 0's load address (the base) is right for every target,
    // and the address segment is always 0.
    converted.push_back(
        {address - segments[*segment].address, type | static_cast<std::uint32_t>(*segment) << 8});
  }
  return converted;
}

}  // namespace prx
