/*
 * Finds the file's symbol table section, checks its entry size and the string table it links to,
 * then decodes each 16-byte entry into an Elf32Symbol in table order, so a symbol's index in the
 * vector is its ELF index. The first problem found ends the read with a message instead of a
 * partial list.
 */
#include "elf32_symbols.h"

#include "common/byte_reader.h"
#include "common/hex_text.h"

namespace prx {

namespace {

constexpr std::uint32_t kSymbolSize = 16;

}  // namespace

std::variant<std::vector<Elf32Symbol>, std::string> ReadSymbols(std::span<const std::uint8_t> bytes,
                                                                const host::Elf32File& elf) {
  const host::Elf32Section* table = nullptr;
  // With several symbol table sections, the last one is used.
  for (const host::Elf32Section& section : elf.sections) {
    if (section.type == host::kElfSectionSymbols) table = &section;
  }
  if (table == nullptr) return "no symbol table";
  // A size that is a multiple of 16 keeps every entry whole.
  if (table->entrySize != kSymbolSize || table->size % kSymbolSize != 0) {
    return "symbol table " + table->name + ": entries of " + std::to_string(table->entrySize) +
           " bytes in " + host::Hex(table->size) + ", 16-byte entries expected";
  }
  // The link is checked against the section count before it indexes elf.sections.
  if (table->link >= elf.sections.size() ||
      elf.sections[table->link].type != host::kElfSectionStrings) {
    return "symbol table " + table->name + ": link " + std::to_string(table->link) +
           " names no string table";
  }
  const host::Elf32Section& strings = elf.sections[table->link];
  const host::ByteReader names(host::SectionData(bytes, strings));
  const host::ByteReader entries(host::SectionData(bytes, *table));

  std::vector<Elf32Symbol> symbols;
  for (std::uint32_t at = 0; at < entries.size(); at += kSymbolSize) {
    Elf32Symbol symbol;
    const std::uint32_t nameOffset = *entries.U32(at);
    auto name = names.String(nameOffset);
    if (!name) {
      return "symbol " + std::to_string(at / kSymbolSize) + ": name at offset " +
             host::Hex(nameOffset) + " of " + strings.name + " has no NUL inside it";
    }
    symbol.name = *name;
    symbol.value = *entries.U32(at + 4);
    symbol.size = *entries.U32(at + 8);
    // st_info packs binding above type: 0x12 gives binding 1 (global) and type 2 (function).
    symbol.binding = *entries.U8(at + 12) >> 4;
    symbol.type = *entries.U8(at + 12) & 0xF;
    // The byte at 13, st_other, is not read.
    symbol.section = *entries.U16(at + 14);
    symbols.push_back(std::move(symbol));
  }
  return symbols;
}

}  // namespace prx
