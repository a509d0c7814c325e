/*
 * Reads the function symbols of a module's .symtab section into prx.functions, then sorts them,
 * drops aliases and caps their number against the module's code. ReadTable returns a reason at the
 * first bad entry, and ReadFunctionSymbols then clears whatever was gathered and records that
 * reason, so a module keeps all its function symbols or none. FunctionAt looks an address up in
 * the sorted result.
 */
#include "loader/prx_functions.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/byte_reader.h"
#include "common/hex_text.h"
#include "loader/function_name.h"

namespace host {

namespace {

constexpr std::uint32_t kSymbolSize = 16;
constexpr std::uint8_t kFunctionType = 2;
constexpr std::uint32_t kExecutableSegment = 1;

// Holds when [address, address + size) fits one executable segment's memory. Comparing address -
// segment.address with memorySize - size cannot overflow: a segment at 0x100 of 0x40 bytes takes a
// function at 0x130 of 0x10 bytes (0x30 <= 0x30) but not one of 0x11.
bool InCode(const std::vector<PrxSegment>& segments, std::uint32_t address, std::uint32_t size) {
  return std::any_of(segments.begin(), segments.end(), [&](const PrxSegment& segment) {
    return (segment.flags & kExecutableSegment) != 0 && address >= segment.address &&
           size <= segment.memorySize && address - segment.address <= segment.memorySize - size;
  });
}

// The name at `offset` of the string table, when it ends in a NUL within the bound.
std::optional<std::string_view> NameAt(const ByteReader& names, std::uint32_t offset) {
  if (offset >= names.size()) return std::nullopt;
  // Capping the slice at kLongestSymbolName + 1 bytes lets a name of exactly that length still
  // show its NUL; the offset check above keeps the slice's start inside the table.
  const auto rest =
      *names.Slice(offset, std::min<std::uint64_t>(names.size() - offset, kLongestSymbolName + 1));
  const void* end = std::memchr(rest.data(), 0, rest.size());
  if (end == nullptr) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(rest.data()),
                          static_cast<const std::uint8_t*>(end) - rest.data());
}

// The functions, or why the table is ignored.
std::optional<std::string> ReadTable(std::span<const std::uint8_t> bytes, const Elf32File& elf,
                                     const Elf32Section& table, PrxFile& prx) {
  if (table.entrySize != kSymbolSize || table.size % kSymbolSize != 0) {
    return "entries of " + std::to_string(table.entrySize) + " bytes in " + Hex(table.size) +
           ", 16-byte entries expected";
  }
  // The loop below skips entry 0, hence the + 1.
  if (table.size / kSymbolSize > kMostFunctionSymbols + 1) {
    return std::to_string(table.size / kSymbolSize) + " symbols, " +
           std::to_string(kMostFunctionSymbols) + " at most";
  }
  if (table.link >= elf.sections.size() || elf.sections[table.link].type != kElfSectionStrings) {
    return "link " + std::to_string(table.link) + " names no string table";
  }
  const ByteReader entries(SectionData(bytes, table));
  const ByteReader names(SectionData(bytes, elf.sections[table.link]));
  std::uint64_t demangleBudget = kMostDemangleWorkPerModule;
  for (std::uint32_t at = kSymbolSize; at < entries.size(); at += kSymbolSize) {
    const std::uint32_t index = at / kSymbolSize;
    const std::uint32_t address = *entries.U32(at + 4);
    const std::uint32_t size = *entries.U32(at + 8);
    // The low four bits of the info byte give the symbol type. Entries that are not functions, or
    // have no size, are passed over before their name or address is checked, so only function
    // entries can get the table ignored.
    if ((*entries.U8(at + 12) & 0xF) != kFunctionType || size == 0) continue;
    const std::uint32_t nameOffset = *entries.U32(at);
    const auto name = NameAt(names, nameOffset);
    if (!name) {
      return "symbol " + std::to_string(index) + ": name at offset " + Hex(nameOffset) +
             " has no NUL within the string table and " + std::to_string(kLongestSymbolName) +
             " bytes";
    }
    if (!InCode(prx.segments, address, size)) {
      return "symbol " + std::to_string(index) + ": function at " + Hex(address) + " (" +
             Hex(size) + " bytes) lies outside the module's code";
    }
    prx.functions.push_back({address, size, ShortFunctionName(*name, demangleBudget)});
  }
  return std::nullopt;
}

}  // namespace

void ReadFunctionSymbols(std::span<const std::uint8_t> bytes, const Elf32File& elf, PrxFile& prx) {
  const auto table = std::find_if(elf.sections.begin(), elf.sections.end(),
                                  [](const auto& s) { return s.type == kElfSectionSymbols; });
  if (table == elf.sections.end()) return;
  // Set before the checks, so a caller can tell a module with no table from one whose table was
  // ignored.
  prx.hasSymbolTable = true;
  if (auto problem = ReadTable(bytes, elf, *table, prx)) {
    // ReadTable may have pushed functions before the entry that failed.
    prx.functions.clear();
    prx.symbolsIgnored = *problem;
    return;
  }
  // The sort is stable, so table order still decides which entry of each address comes first.
  std::stable_sort(
      prx.functions.begin(), prx.functions.end(),
      [](const PrxFunction& a, const PrxFunction& b) { return a.address < b.address; });
  // Aliases (a constructor's two names) share an address: the first named is kept.
  prx.functions.erase(std::unique(prx.functions.begin(), prx.functions.end(),
                                  [](const PrxFunction& a, const PrxFunction& b) {
                                    return a.address == b.address;
                                  }),
                      prx.functions.end());
  // One function a word of code at most, so what the table costs a reader, a profile or a trace
  // follows the module's size, not the table's.
  std::uint64_t codeWords = 0;
  // Each range is rounded down to whole words: ranges of 0x20 and 0x12 bytes give 8 + 4 = 12
  // words.
  for (const PrxCodeRange& range : prx.code) codeWords += range.size / 4;
  if (prx.functions.size() > codeWords) {
    prx.symbolsIgnored = std::to_string(prx.functions.size()) + " functions at different " +
                         "addresses in " + std::to_string(codeWords) + " words of code";
    prx.functions.clear();
  }
}

// upper_bound finds the first function starting after address, so only the one before it can hold
// it. With functions at 0x100 (0x20 bytes) and 0x200, 0x11F gives the first, while 0x120 gives
// null because 0x20 is not below 0x20. An earlier, longer function that overlaps the address is
// not found.
const PrxFunction* FunctionAt(const std::vector<PrxFunction>& functions, std::uint32_t address) {
  auto after = std::upper_bound(
      functions.begin(), functions.end(), address,
      [](std::uint32_t value, const PrxFunction& function) { return value < function.address; });
  if (after == functions.begin()) return nullptr;
  const PrxFunction& function = *std::prev(after);
  return address - function.address < function.size ? &function : nullptr;
}

}  // namespace host
