/*
 * Filters symbols down to defined, named functions in sections the module keeps and writes them as
 * an ELF symbol table with its string table, their section indices remapped to the module's.
 */
#include "function_symbols.h"

#include <algorithm>

namespace prx {

namespace {

constexpr std::uint8_t kFunction = 2;

void Append(std::vector<std::uint8_t>& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

FunctionSymbolTable KeepFunctionSymbols(const std::vector<Elf32Symbol>& symbols,
                                        const std::map<std::size_t, std::size_t>& outputIndex) {
  std::vector<const Elf32Symbol*> kept;
  for (const Elf32Symbol& symbol : symbols) {
    if (symbol.type == kFunction && symbol.Defined() && !symbol.name.empty() &&
        outputIndex.contains(symbol.section)) {
      kept.push_back(&symbol);
    }
  }
  // ELF wants locals before globals; stable keeps each group in its table order.
  std::stable_partition(kept.begin(), kept.end(),
                        [](const Elf32Symbol* s) { return !s->Global(); });

  FunctionSymbolTable table;
  // Offset 0 names nothing and entry 0 is the null symbol, so the count of locals starts at 1: two
  // locals give firstGlobal 3.
  table.names.assign(1, '\0');
  table.entries.assign(16, 0);
  table.firstGlobal = 1;
  for (const Elf32Symbol* symbol : kept) {
    if (!symbol->Global()) ++table.firstGlobal;
    Append(table.entries, static_cast<std::uint32_t>(table.names.size()), 4);
    Append(table.entries, symbol->value, 4);
    Append(table.entries, symbol->size, 4);
    Append(table.entries, static_cast<std::uint32_t>(symbol->binding << 4 | kFunction), 1);
    Append(table.entries, 0, 1);
    Append(table.entries, static_cast<std::uint32_t>(outputIndex.at(symbol->section)), 2);
    // The name's offset written above was the string table's size before this append.
    table.names += symbol->name + '\0';
  }
  return table;
}

}  // namespace prx
