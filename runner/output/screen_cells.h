// Reading the debug text screen back from a displayed picture, cell by cell.
#pragma once

#include <cstdint>
#include <string>

#include "engine/picture.h"

// The character whose glyph the cell shows, in any pair of text and background colours; '?' when
// none matches.
char CellCharacter(const host::Picture& picture, int column, int row);
// `count` cells of a row from `column` on.
std::string RowText(const host::Picture& picture, int row, int column, int count);
// The colour of the cell's pixels that are not text. The cell's first pixel column is left out:
// a character paints 8 pixels wide, so the cell to the left may have painted it.
std::uint32_t CellBackground(const host::Picture& picture, int column, int row);

inline constexpr std::uint32_t kMixedBackground = 0xFFFFFFFF;

// The cells of a screen row that hold text, with the spaces around them dropped; empty when the
// row shows none. Cells whose pixels match no character read as '?'.
std::string RowTextShown(const host::Picture& picture, int row);
