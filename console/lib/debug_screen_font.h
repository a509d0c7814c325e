// The debug text screen's 8 x 8 font for printable ASCII.
#pragma once

#include <array>
#include <cstdint>

namespace debug_screen {

// Eight rows from the top; bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 8>;

// The glyph of a printable character; any other character is blank.
const Glyph& GlyphFor(char character);

}  // namespace debug_screen
