// The code check of `pack`: a console module holds only instructions its CPU runs in user mode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "loader/elf32_file.h"

namespace prx {

// The first instruction of the image's executable sections that the console's CPU lacks or keeps
// from user modules, described for a refusal with its section, offset and function:
// ".text+0x13d0 (Emit(char)+0x2c): teq, an instruction the console's CPU lacks", with how many
// such words there are when there are several. Nothing when the code holds none.
std::optional<std::string> FindForbiddenCode(std::span<const std::uint8_t> bytes,
                                             const host::Elf32File& elf);

// The same for the console's vector-unit instructions, which the console runs and the host console
// does not: a warning, not a refusal. Nothing when the code holds none.
std::optional<std::string> FindVectorUnitCode(std::span<const std::uint8_t> bytes,
                                              const host::Elf32File& elf);

}  // namespace prx
