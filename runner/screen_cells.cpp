/*
 * Reads text back from a rendered picture of the debug screen font. The screen is cut into cells 7
 * pixels wide and 8 tall, and each cell is matched pixel by pixel against every printable glyph,
 * with white pixels counting as lit.
 */
#include "screen_cells.h"

#include "debug_screen_font.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

bool IsLit(const host::Picture& picture, int column, int row, int x, int y) {
  return picture.At(column * 7 + x, row * 8 + y) == kWhite;
}

}  // namespace

char CellCharacter(const host::Picture& picture, int column, int row) {
  // The first glyph matching all 56 pixels wins; a cell matching none reads as '?'.
  for (char c = ' '; c <= '~'; ++c) {
    const debug_screen::Glyph& glyph = debug_screen::GlyphFor(c);
    bool same = true;
    for (int y = 0; y < 8 && same; ++y) {
      for (int x = 0; x < 7 && same; ++x) {
        same = IsLit(picture, column, row, x, y) == ((glyph[y] & (0x80 >> x)) != 0);
      }
    }
    if (same) return c;
  }
  return '?';
}

std::string RowText(const host::Picture& picture, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += CellCharacter(picture, column + i, row);
  return text;
}

std::uint32_t CellBackground(const host::Picture& picture, int column, int row) {
  std::uint32_t background = kMixedBackground;
  const debug_screen::Glyph& glyph = debug_screen::GlyphFor(CellCharacter(picture, column, row));
  for (int y = 0; y < 8; ++y) {
    // Column 0 is left out of the background check and glyph pixels are skipped; any two differing
    // background colours give kMixedBackground.
    for (int x = 1; x < 7; ++x) {
      if (glyph[y] & (0x80 >> x)) continue;
      const std::uint32_t colour = picture.At(column * 7 + x, row * 8 + y);
      if (background == kMixedBackground) background = colour;
      if (colour != background) return kMixedBackground;
    }
  }
  return background;
}

std::string RowTextShown(const host::Picture& picture, int row) {
  constexpr int kColumns = host::kScreenWidth / 7;
  const std::string text = RowText(picture, row, 0, kColumns);
  const auto first = text.find_first_not_of(" ?");
  // Spaces and '?' are trimmed from both ends: "  ?AB C? " becomes "AB C".
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" ?");
  return text.substr(first, last - first + 1);
}
