// The `pack` step: from a module linked at address 0 with its relocations kept (`ld -q` with
// prx/module.ld), the console module file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace prx {

// The PRX's bytes, or why the image cannot become one: not linked at 0, no module information
// record, static constructors, an instruction the console's CPU lacks or keeps from user modules
// (named with its section, offset and function), a relocation the console cannot apply (named
// with its section and symbol), a section outside the loadable segments.
std::variant<std::vector<std::uint8_t>, std::string> PackPrx(std::span<const std::uint8_t> linked);

// What `pack` warns of without refusing: the console's vector-unit instructions, which the host
// console stops a module at. Nothing when there are none or the image is not readable.
std::optional<std::string> PackWarning(std::span<const std::uint8_t> linked);

}  // namespace prx
