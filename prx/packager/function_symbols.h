// The function symbols `pack` keeps in the console module, as standard `.symtab` and `.strtab`
// sections the console's loader skips: fault reports and profiles name functions with them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "elf32_symbols.h"

namespace prx {

struct FunctionSymbolTable {
  std::vector<std::uint8_t> entries;  // 16-byte ELF symbols, the null symbol first
  std::string names;                  // the string table they point into
  std::uint32_t firstGlobal = 0;      // the index of the first global symbol (sh_info)
};

// The image's defined functions that lie in a section the module keeps, locals before globals as
// ELF orders them, each pointing at its section's index in the module (`outputIndex`).
FunctionSymbolTable KeepFunctionSymbols(const std::vector<Elf32Symbol>& symbols,
                                        const std::map<std::size_t, std::size_t>& outputIndex);

}  // namespace prx
