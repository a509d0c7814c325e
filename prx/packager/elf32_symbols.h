// The symbol table of a 32-bit ELF file the cross linker wrote.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "loader/elf32_file.h"

namespace prx {

inline constexpr std::uint16_t kUndefinedSection = 0;
inline constexpr std::uint16_t kAbsoluteSection = 0xFFF1;

struct Elf32Symbol {
  std::string name;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t binding = 0;  // 0 local, 1 global, 2 weak
  std::uint8_t type = 0;
  std::uint16_t section = 0;

  bool Global() const { return binding == 1 || binding == 2; }
  bool Defined() const { return section != kUndefinedSection; }
};

// Every symbol of the file's symbol table, at its index, or what keeps them from being read.
std::variant<std::vector<Elf32Symbol>, std::string> ReadSymbols(std::span<const std::uint8_t> bytes,
                                                                const host::Elf32File& elf);

}  // namespace prx
