// Turns the MIPS relocations the linker kept (`ld -q`) into the console's relocation entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "elf32_symbols.h"
#include "loader/elf32_file.h"

namespace prx {

struct ConsoleRelocation {
  std::uint32_t offset = 0;  // from the start of its segment
  std::uint32_t info = 0;    // type | offset-segment << 8 | address-segment << 16
};

// The console entries for one relocation section of the linked image, in the linker's order (a
// HI16 keeps the LO16s that follow it). `segments` are the image's loadable segments, in order.
// Fails naming the section and symbol of a relocation the console cannot apply.
std::variant<std::vector<ConsoleRelocation>, std::string> ConvertRelocations(
    std::span<const std::uint8_t> bytes, const host::Elf32File& elf,
    const host::Elf32Section& relocations, const std::vector<Elf32Symbol>& symbols,
    const std::vector<host::Elf32ProgramHeader>& segments);

}  // namespace prx
