/*
 * Draws a text console into guest video memory for the calling module. Init sets the display mode,
 * points the frame buffer at GE memory with kUncachedBit set, and clears it. Printf then formats
 * into a local buffer and paints each character's glyph cell by cell. Cursor, colours and buffer
 * live in the module's DebugScreenState, so each module draws independently. SetXY and the colour
 * setters work before init, but printf draws nothing until init has run.
 */
#include <cstdarg>
#include <cstdio>

#include "console/debug_screen.h"
#include "console/display.h"
#include "console/ge_memory.h"
#include "debug_screen_font.h"
#include "services_common.h"

using namespace host;

namespace {

constexpr int kColumns = 68;
constexpr int kRows = 34;
constexpr int kCellWidth = 7;
constexpr int kCellHeight = 8;
constexpr std::uint32_t kUncachedBit = 0x40000000;

DebugScreenState* CallingScreen() {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.module == nullptr) return nullptr;
  return &context.module->screen;
}

void PutPixel(Machine& machine, const DebugScreenState& screen, int x, int y,
              std::uint32_t colour) {
  // The byte offset is (y * bufferWidth + x) * 4, computed in 64 bits: x = 10 and y = 2 with width
  // 512 give base + 4136. A pixel past 0xFFFFFFFF, or one that Translate does not map, is skipped.
  const std::uint64_t address =
      screen.base + (std::uint64_t{static_cast<std::uint32_t>(y)} * screen.bufferWidth + x) * 4;
  if (address > 0xFFFFFFFF) return;
  if (std::uint8_t* pixel = machine.memory().Translate(static_cast<std::uint32_t>(address), 4)) {
    StorePixel(pixel, colour, PixelFormat::k8888);
  }
}

// Paints the whole 8 x 8 box: glyph pixels in the text colour, the rest in the background colour.
void PutCharacter(Machine& machine, const DebugScreenState& screen, char character) {
  const Glyph& glyph = GlyphFor(character);
  // Cells are 7 pixels apart but glyphs are 8 wide, so a character's eighth column overlaps the
  // next cell's first column.
  const int left = screen.x * kCellWidth;
  const int top = screen.y * kCellHeight;
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      // Bit 7 of each glyph row is the leftmost pixel.
      const bool lit = (glyph[row] & (0x80 >> column)) != 0;
      PutPixel(machine, screen, left + column, top + row,
               lit ? screen.textColour : screen.backColour);
    }
  }
}

void NewLine(DebugScreenState& screen) {
  screen.x = 0;
  // After row 33 the cursor returns to the top. There is no scrolling, so old text stays until it
  // is painted over.
  if (++screen.y >= kRows) screen.y = 0;
}

}  // namespace

CONSOLE_API void pspDebugScreenInit() {
  DebugScreenState* screen = CallingScreen();
  if (screen == nullptr) return;
  Machine& machine = *CallingMachine();
  sceDisplaySetMode(0, kScreenWidth, kScreenHeight);
  screen->base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(sceGeEdramGetAddr())) |
                 kUncachedBit;
  screen->bufferWidth = 512;
  sceDisplaySetFrameBuf(reinterpret_cast<void*>(static_cast<std::uintptr_t>(screen->base)),
                        screen->bufferWidth, kDisplayPixelFormat8888, kDisplaySetBufNextFrame);
  screen->x = 0;
  screen->y = 0;
  screen->textColour = 0xFFFFFFFF;
  screen->backColour = 0;
  // Clears the full 512-pixel stride of every row, including the columns past the visible width.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < screen->bufferWidth; ++x)
      PutPixel(machine, *screen, x, y, screen->backColour);
  }
  screen->initialised = true;
}

CONSOLE_API void pspDebugScreenSetXY(int x, int y) {
  DebugScreenState* screen = CallingScreen();
  if (screen == nullptr) return;
  // Each coordinate is checked on its own: an out-of-range x leaves x unchanged but still takes a
  // valid y.
  if (x >= 0 && x < kColumns) screen->x = x;
  if (y >= 0 && y < kRows) screen->y = y;
}

CONSOLE_API void pspDebugScreenSetBackColor(std::uint32_t colour) {
  if (DebugScreenState* screen = CallingScreen()) screen->backColour = colour;
}

CONSOLE_API void pspDebugScreenSetTextColor(std::uint32_t colour) {
  if (DebugScreenState* screen = CallingScreen()) screen->textColour = colour;
}

CONSOLE_API int pspDebugScreenPrintf(const char* format, ...) {
  DebugScreenState* screen = CallingScreen();
  if (screen == nullptr || format == nullptr) return 0;
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  // Long output is cut to 2047 characters, but the return value is the untruncated length, so the
  // loop draws only the cut text while the caller gets the full count.
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Before init the length is still returned but nothing is drawn; a negative result from
  // vsnprintf becomes 0.
  if (length <= 0 || !screen->initialised) return length < 0 ? 0 : length;
  Machine& machine = *CallingMachine();
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') {
      NewLine(*screen);
      continue;
    }
    PutCharacter(machine, *screen, *c);
    // Wraps to the next line after column 67.
    if (++screen->x >= kColumns) NewLine(*screen);
  }
  return length;
}
