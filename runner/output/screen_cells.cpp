#include "output/screen_cells.h"

#include <optional>

#include "debug_screen_font.h"

namespace {

// Whether the cell shows the glyph in some pair of colours: its lit pixels all in one colour and
// the others all in another. A space matches any cell of one colour. An unlit pixel of the first
// column is left out: the character to the left paints it in its own background.
bool ShowsGlyph(const host::Picture& picture, int column, int row,
                const debug_screen::Glyph& glyph) {
  std::optional<std::uint32_t> text;
  std::optional<std::uint32_t> background;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool lit = (glyph[y] & (0x80 >> x)) != 0;
      if (x == 0 && !lit) continue;
      const std::uint32_t colour = picture.At(column * 7 + x, row * 8 + y);
      auto& expected = lit ? text : background;
      if (!expected) expected = colour;
      if (*expected != colour) return false;
    }
  }
  return !text || !background || *text != *background;
}

}  // namespace

char CellCharacter(const host::Picture& picture, int column, int row) {
  for (char c = ' '; c <= '~'; ++c) {
    if (ShowsGlyph(picture, column, row, debug_screen::GlyphFor(c))) return c;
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
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" ?");
  return text.substr(first, last - first + 1);
}
