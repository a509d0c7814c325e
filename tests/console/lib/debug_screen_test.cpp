/*
 * Checks the debug screen's text output by painting into emulated video memory and reading back
 * the displayed picture. The buffer has 512 pixels per line, 4 bytes per pixel and 272 lines.
 * Characters sit on a grid of 68 columns 7 pixels apart and 34 rows 8 pixels apart, yet each
 * paints a full 8 by 8 box of text and background colour, so a box's last column lies in the next
 * cell. Glyph rows come from debug_screen::GlyphFor, with bit 0x80 as the leftmost pixel; RowText,
 * CellCharacter and CellBackground read cells back from the picture.
 */
#include "console/debug_screen.h"

#include <gtest/gtest.h>

#include "debug_screen_font.h"
#include "output/screen_cells.h"
#include "support/plugin_run.h"

namespace {

TEST(DebugScreen, InitialisingClearsTheWholeBufferToBlack) {
  GuestScope scope;
  // 273 lines are filled so that the first byte after the 272-line buffer can show where
  // initialisation stops.
  std::fill_n(scope.machine.memory().Vram(), 512 * 273 * 4, 0x5A);
  pspDebugScreenInit();
  const std::uint8_t* vram = scope.machine.memory().Vram();
  EXPECT_TRUE(std::all_of(vram, vram + 512 * 272 * 4, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(vram[512 * 272 * 4], 0x5A) << "nothing below the 272 lines is touched";
}

TEST(DebugScreen, ACharacterPaintsItsWhole8By8BoxInTextAndBackgroundColours) {
  GuestScope scope;
  std::fill_n(scope.machine.memory().Vram(), 512 * 272 * 4, 0x5A);
  pspDebugScreenInit();
  // The buffer is refilled after init, so any pixel the print leaves alone reads as 0x5A5A5A.
  std::fill_n(scope.machine.memory().Vram(), 512 * 272 * 4, 0x5A);
  pspDebugScreenSetXY(2, 3);
  pspDebugScreenSetBackColor(0xFF0000);
  pspDebugScreenPrintf("%s", "A");
  const host::Picture picture = scope.machine.DisplayedPicture();
  const debug_screen::Glyph& glyph = debug_screen::GlyphFor('A');
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = (glyph[y] & (0x80 >> x)) != 0;
      // Cell (2, 3) starts at pixel (2*7, 3*8) = (14, 24); the text colour is white because it was
      // never set.
      EXPECT_EQ(picture.At(14 + x, 24 + y), lit ? 0xFFFFFFu : 0xFF0000u) << x << "," << y;
    }
  }
  EXPECT_EQ(picture.At(13, 24), 0x5A5A5Au) << "left of the box";
  EXPECT_EQ(picture.At(22, 24), 0x5A5A5Au) << "right of the box";
  EXPECT_EQ(picture.At(14, 32), 0x5A5A5Au) << "below the box";
}

// Every pixel of the box of the character in the cell, in the colours given.
void ExpectBox(const host::Picture& picture, int column, int row, char character,
               std::uint32_t text, std::uint32_t back) {
  const debug_screen::Glyph& glyph = debug_screen::GlyphFor(character);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = (glyph[y] & (0x80 >> x)) != 0;
      // The cell's origin is column * 7 and row * 8 pixels, as in the test above.
      EXPECT_EQ(picture.At(column * 7 + x, row * 8 + y), lit ? text : back)
          << character << " at " << x << "," << y;
    }
  }
}

TEST(DebugScreen, EachCharacterTakesTheColoursSetWhenItIsPrinted) {
  GuestScope scope;
  pspDebugScreenInit();
  pspDebugScreenSetXY(0, 5);
  pspDebugScreenPrintf("%s", "M");
  pspDebugScreenSetTextColor(0x00FF00);
  pspDebugScreenSetBackColor(0x0000FF);
  pspDebugScreenPrintf("%s", "#");
  pspDebugScreenSetBackColor(0xFF0000);
  pspDebugScreenPrintf("%s", "W");
  pspDebugScreenSetTextColor(0xFFFFFF);
  pspDebugScreenSetBackColor(0);
  pspDebugScreenSetXY(10, 5);
  pspDebugScreenPrintf("%s", "&");
  const host::Picture picture = scope.machine.DisplayedPicture();
  ExpectBox(picture, 10, 5, '&', 0xFFFFFF, 0);
  // M at column 0 had its last column painted over by '#', and '#' by 'W', so only 'W' and '&' are
  // checked whole.
  ExpectBox(picture, 2, 5, 'W', 0x00FF00, 0xFF0000);
  // A box's last column is the next cell's first: there the later character's colours won.
  const debug_screen::Glyph& hash = debug_screen::GlyphFor('#');
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(picture.At(7 + x, 40 + y), (hash[y] & (0x80 >> x)) != 0 ? 0x00FF00u : 0x0000FFu)
          << x << "," << y;
    }
  }
  // M still reads back, with the black background that was set when it was printed.
  EXPECT_EQ(CellCharacter(picture, 0, 5), 'M');
  EXPECT_EQ(CellBackground(picture, 0, 5), 0u);
}

TEST(DebugScreen, EveryColourPairPaintsItsOwnColoursHoweverManyComeAndGo) {
  GuestScope scope;
  pspDebugScreenInit();
  // Cells two columns apart keep the boxes from overlapping. The second round prints other
  // characters with the same pairs, and some pairs appear twice.
  constexpr std::uint32_t kPairs[][2] = {{0xFFFFFF, 0},        {0xFFFFFF, 0xFF0000}, {0x00FF00, 0},
                                         {0xFFFFFF, 0x8000},   {0x123456, 0x654321}, {0, 0xFFFFFF},
                                         {0xFFFFFF, 0xFF0000}, {0xFFFFFF, 0}};
  constexpr char kText[] = "Ab7#q~xM";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) {
      pspDebugScreenSetXY(2 * i, round);
      pspDebugScreenSetTextColor(kPairs[i][0]);
      pspDebugScreenSetBackColor(kPairs[i][1]);
      pspDebugScreenPrintf("%c", kText[(i + round) % 8]);
    }
  }
  const host::Picture picture = scope.machine.DisplayedPicture();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) {
      ExpectBox(picture, 2 * i, round, kText[(i + round) % 8], kPairs[i][0], kPairs[i][1]);
    }
  }
}

TEST(DebugScreen, AFullLineWrapsTheLastRowToTheFirstAndUnprintableCharactersAreBlank) {
  GuestScope scope;
  pspDebugScreenInit();
  pspDebugScreenSetBackColor(0x0000FF);
  // From column 64 of row 33, w, x, y and z fill columns 64 to 67. The line then wraps to row 0,
  // where A and B take columns 0 and 1, the three unprintable bytes become blanks in columns 2 to
  // 4, and C lands in column 5.
  pspDebugScreenSetXY(64, 33);
  pspDebugScreenPrintf(
      "wxyzAB\x01\x7F\xE9"
      "C");
  const host::Picture picture = scope.machine.DisplayedPicture();
  EXPECT_EQ(RowText(picture, 33, 64, 4), "wxyz");
  EXPECT_EQ(RowText(picture, 0, 0, 6), "AB   C");
  for (int column = 2; column < 5; ++column) ExpectBox(picture, column, 0, ' ', 0xFFFFFF, 0x0000FF);
  for (int y = 0; y < 8; ++y) {
    // Pixel 476 = 67*7 + 7 is the eighth column of z's box, and pixel 42 = 5*7 + 7 is that of C's.
    EXPECT_EQ(picture.At(476, 264 + y), 0x0000FFu) << "after 'z', row " << y;
    EXPECT_EQ(picture.At(42, y), 0x0000FFu) << "after 'C', row " << y;
  }
}

TEST(DebugScreen, TheLastBoxBeforeALineBreakOrTheRunsEndKeepsItsLastColumn) {
  GuestScope scope;
  pspDebugScreenInit();
  std::fill_n(scope.machine.memory().Vram(), 512 * 272 * 4, 0x5A);
  pspDebugScreenSetBackColor(0x102030);
  pspDebugScreenPrintf("ab\ncde");
  const host::Picture picture = scope.machine.DisplayedPicture();
  for (int y = 0; y < 8; ++y) {
    // 'b' is in column 1, with box pixels 7 to 14; 'e' is in column 2 of row 1, with pixels 14 to
    // 21. The pixel just past each box keeps its 0x5A fill.
    EXPECT_EQ(picture.At(14, y), 0x102030u) << "after 'b', row " << y;
    EXPECT_EQ(picture.At(15, y), 0x5A5A5Au) << "beyond 'b', row " << y;
    EXPECT_EQ(picture.At(21, 8 + y), 0x102030u) << "after 'e', row " << y;
    EXPECT_EQ(picture.At(22, 8 + y), 0x5A5A5Au) << "beyond 'e', row " << y;
  }
  EXPECT_EQ(RowText(picture, 0, 0, 2), "ab");
  EXPECT_EQ(RowText(picture, 1, 0, 3), "cde");
}

TEST(DebugScreen, TextRunsRightFromTheCursorCellAndCoordinatesOutOfRangeAreIgnoredOneByOne) {
  GuestScope scope;
  pspDebugScreenInit();
  pspDebugScreenPrintf("Hi");
  pspDebugScreenSetXY(5, 2);
  pspDebugScreenSetXY(68, 4);  // column ignored, row taken
  pspDebugScreenPrintf("a");
  pspDebugScreenSetXY(-1, 34);  // both ignored: the cursor stays after "a"
  pspDebugScreenPrintf("b%d", 7);
  pspDebugScreenSetXY(67, 33);
  pspDebugScreenPrintf("z");
  const host::Picture picture = scope.machine.DisplayedPicture();
  // Nothing was printed at (5, 2), so those cells stay blank; "a" went to (5, 4), and "b7"
  // followed it in columns 6 and 7.
  EXPECT_EQ(RowText(picture, 0, 0, 3), "Hi ");
  EXPECT_EQ(RowText(picture, 2, 5, 3), "   ");
  EXPECT_EQ(RowText(picture, 4, 5, 4), "ab7 ");
  EXPECT_EQ(CellBackground(picture, 5, 4), 0u);
  // Column 67 and row 33 are the last ones accepted, unlike 68 and 34 above.
  EXPECT_EQ(CellCharacter(picture, 67, 33), 'z') << "the last cell of the last row";
}

TEST(DebugScreen, EveryPrintableCharacterHasItsOwnGlyph) {
  // Compares every pair of glyphs from space to tilde.
  for (char a = ' '; a <= '~'; ++a) {
    for (char b = static_cast<char>(a + 1); b <= '~'; ++b) {
      EXPECT_NE(debug_screen::GlyphFor(a), debug_screen::GlyphFor(b)) << a << " and " << b;
    }
  }
}

TEST(DebugScreen, TextReadsBackInAnyPairOfColours) {
  // Colours are 0xAABBGGRR; the picture read back drops the alpha byte.
  const struct {
    std::uint32_t text;
    std::uint32_t back;
  } pairs[] = {
      {0xFFFFFFFF, 0xFF000000},  // white on black
      {0xFF00FFFF, 0xFF000000},  // yellow on black
      {0xFF000000, 0xFFFFFFFF},  // black on white
      {0xFF0000FF, 0xFFFF0000},  // red on blue
      {0x00008000, 0x00000000},  // dark green on black, no alpha
  };
  // Each pair gets a fresh GuestScope. Cell (4, 4) holds the second character, U, and its
  // background reads back without the alpha byte.
  for (const auto& pair : pairs) {
    GuestScope scope;
    pspDebugScreenInit();
    pspDebugScreenSetXY(3, 4);
    pspDebugScreenSetTextColor(pair.text);
    pspDebugScreenSetBackColor(pair.back);
    pspDebugScreenPrintf("HUD held: L+R 42!");
    const host::Picture picture = scope.machine.DisplayedPicture();
    EXPECT_EQ(RowTextShown(picture, 4), "HUD held: L+R 42!") << std::hex << pair.text;
    EXPECT_EQ(CellBackground(picture, 4, 4), pair.back & 0xFFFFFF) << std::hex << pair.text;
  }
}

TEST(DebugScreen, TextInItsOwnBackgroundColourReadsAsNothing) {
  GuestScope scope;
  pspDebugScreenInit();
  pspDebugScreenSetTextColor(0xFF0000FF);
  pspDebugScreenSetBackColor(0xFF0000FF);
  pspDebugScreenPrintf("hidden");
  // Text in its own background colour cannot be told apart from the background, so row 0 reads
  // back as empty.
  EXPECT_EQ(RowTextShown(scope.machine.DisplayedPicture(), 0), "");
}

}  // namespace
