// The debug text screen's 8 x 8 font for printable ASCII.
#pragma once

#include <array>
#include <cstdint>

namespace debug_screen {

// Eight rows from the top; bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 8>;

// The bits a glyph row may set: the leftmost column and the last two are clear in every glyph, so
// neighbouring cells, 7 pixels apart, never touch.
inline constexpr std::uint8_t kGlyphColumns = 0x7C;

// The printable characters' glyphs in code order; the first, the space's, is blank. Each starts
// on a multiple of its size, so its rows can be read a word at a time.
inline constexpr int kGlyphCount = 95;
alignas(sizeof(Glyph)) extern const std::array<Glyph, kGlyphCount> kGlyphs;

// The index of a character's glyph; a character with none gets the blank one. Branch-free, as the
// debug screen looks one up for every character it paints.
inline unsigned GlyphIndex(char character) {
  const unsigned index = static_cast<unsigned char>(character) - unsigned{' '};
  return index & (0u - static_cast<unsigned>(index < kGlyphCount));
}

// The glyph of a printable character; any other character is blank.
inline const Glyph& GlyphFor(char character) { return kGlyphs[GlyphIndex(character)]; }

}  // namespace debug_screen
