// The function symbols a console module may carry in a `.symtab` section, which the console's
// loader skips. Read as untrusted input: bounded in count and name length, each function checked
// to lie in the module's code; a table that fails a check is ignored, never the module refused.
#pragma once

#include <cstdint>
#include <span>

#include "loader/elf32_file.h"
#include "loader/prx_file.h"

namespace host {

// More function symbols than this and the table is ignored.
inline constexpr std::uint32_t kMostFunctionSymbols = 65536;
// A symbol name longer than this (in bytes, before its NUL) and the table is ignored.
inline constexpr std::uint32_t kLongestSymbolName = 4096;

// Fills prx.hasSymbolTable, prx.functions and prx.symbolsIgnored; needs prx.segments.
void ReadFunctionSymbols(std::span<const std::uint8_t> bytes, const Elf32File& elf, PrxFile& prx);

}  // namespace host
