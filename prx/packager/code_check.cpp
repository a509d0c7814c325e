/*
 * Scans every 4-byte word of the linked image's executable sections through FindForbidden and
 * reports the first word whose reason a caller's filter accepts. Describe does the scan and the
 * counting for both public entry points. They differ only in their filter and the plural noun, and
 * their filters are complements, so each forbidden word falls under exactly one of them by whether
 * its reason is the vector unit. FunctionAt reads the symbol table again, and only for the one
 * word that gets described, to name the function around it.
 */
#include "code_check.h"

#include <variant>
#include <vector>

#include "common/byte_reader.h"
#include "common/hex_text.h"
#include "cpu/forbidden_instruction.h"
#include "demangled.h"
#include "elf32_symbols.h"

namespace prx {

namespace {

// ELF symbol types: only untyped labels and functions are taken as holding code.
constexpr std::uint8_t kNoType = 0;
constexpr std::uint8_t kFunction = 2;

// Where the first counted word sits: an index into elf.sections and a byte offset from that
// section's start.
struct Found {
  std::size_t section = 0;
  std::uint32_t offset = 0;
  host::ForbiddenInstruction instruction;
};

// " (Name+0x2c)" for the function or label holding `address` in the section, empty when none
// does or the symbols cannot be read.
std::string FunctionAt(std::span<const std::uint8_t> bytes, const host::Elf32File& elf,
                       std::size_t section, std::uint32_t address) {
  const auto read = ReadSymbols(bytes, elf);
  const auto* symbols = std::get_if<std::vector<Elf32Symbol>>(&read);
  if (symbols == nullptr) return "";
  const Elf32Symbol* holder = nullptr;
  for (const Elf32Symbol& symbol : *symbols) {
    // Skips symbols of other sections, unnamed ones, ones starting past the address, data symbols,
    // and sized ones the address lies beyond; a size of 0 lets any address at or after the value
    // match.
    if (symbol.section != section || symbol.name.empty() || symbol.value > address ||
        (symbol.type != kFunction && symbol.type != kNoType) ||
        (symbol.size != 0 && address - symbol.value >= symbol.size)) {
      continue;
    }
    // Keeps the closest start at or below the address, so a label inside a function wins over the
    // function; on equal starts the first in table order stays.
    if (holder == nullptr || symbol.value > holder->value) holder = &symbol;
  }
  if (holder == nullptr) return "";
  return " (" + Demangled(holder->name) + "+" + host::Hex(address - holder->value) + ")";
}

// The first word of the executable sections whose instruction `counts` picks, described with its
// section, offset and function, and how many such words there are when there are several.
template <typename Counts>
std::optional<std::string> Describe(std::span<const std::uint8_t> bytes, const host::Elf32File& elf,
                                    Counts counts, const char* several) {
  std::optional<Found> first;
  std::size_t count = 0;
  for (std::size_t i = 0; i < elf.sections.size(); ++i) {
    const host::Elf32Section& section = elf.sections[i];
    if (!section.Executable()) continue;
    const host::ByteReader code(host::SectionData(bytes, section));
    // Steps a word at a time from the section's start, so a tail of under 4 bytes is never read.
    for (std::uint32_t at = 0; at + 4 <= code.size(); at += 4) {
      const auto instruction = host::FindForbidden(*code.U32(at));
      if (!instruction || !counts(instruction->why)) continue;
      // Only the first hit is kept for the message, but every hit is counted.
      if (!first) first = Found{i, at, *instruction};
      ++count;
    }
  }
  if (!first) return std::nullopt;
  const host::Elf32Section& section = elf.sections[first->section];
  std::string message = section.name + "+" + host::Hex(first->offset) +
                        FunctionAt(bytes, elf, first->section, section.address + first->offset) +
                        ": " + first->instruction.mnemonic + ", " +
                        std::string(host::Explain(first->instruction.why));
  if (first->instruction.mnemonic == "teq") {
    message +=
        " (gcc writes teq where it can prove a division is by zero, -mdivide-breaks or "
        "not: make sure that divisor cannot be 0)";
  }
  // Two hits through FindForbiddenCode end the message with "; 2 forbidden words in all"; a single
  // hit adds nothing.
  if (count > 1) message += "; " + std::to_string(count) + " " + several + " in all";
  return message;
}

}  // namespace

std::optional<std::string> FindForbiddenCode(std::span<const std::uint8_t> bytes,
                                             const host::Elf32File& elf) {
  return Describe(
      bytes, elf, [](auto why) { return why != host::ForbiddenInstruction::Why::kVectorUnit; },
      "forbidden words");
}

std::optional<std::string> FindVectorUnitCode(std::span<const std::uint8_t> bytes,
                                              const host::Elf32File& elf) {
  return Describe(
      bytes, elf, [](auto why) { return why == host::ForbiddenInstruction::Why::kVectorUnit; },
      "vector-unit words");
}

}  // namespace prx
