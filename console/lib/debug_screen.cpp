// The debug text screen: the CPU paints characters straight into the displayed frame buffer.
#include "console/debug_screen.h"

#include <cstdarg>

#include "address_seam.h"
#include "console/display.h"
#include "console/ge_memory.h"
#include "debug_screen_font.h"
#include "text_format.h"

namespace {

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;
constexpr int kBufferWidth = 512;
constexpr int kColumns = 68;
constexpr int kRows = 34;
constexpr int kCellWidth = 7;
constexpr int kCellHeight = 8;
constexpr int kBoxSize = 8;
constexpr std::uint32_t kUncachedBit = 0x40000000;

struct Screen {
  bool initialised;
  std::uint32_t base;  // guest address of the buffer, in the uncached view
  int x;
  int y;
  std::uint32_t textColour;
  std::uint32_t backColour;
};

Screen gScreen = {false, 0, 0, 0, 0xFFFFFFFF, 0};

// The pixels of one line of the buffer from `x`, or null where the buffer is not mapped.
std::uint32_t* LinePixels(int x, int y, int count) {
  const std::uint32_t offset = (static_cast<std::uint32_t>(y) * kBufferWidth + x) * 4;
  return reinterpret_cast<std::uint32_t*>(
      seam::BytesAt(gScreen.base + offset, static_cast<std::uint32_t>(count) * 4));
}

// Paints the whole 8 x 8 box: glyph pixels in the text colour, the rest in the background colour.
void PutCharacter(char character) {
  const debug_screen::Glyph& glyph = debug_screen::GlyphFor(character);
  const int left = gScreen.x * kCellWidth;
  const int top = gScreen.y * kCellHeight;
  for (int row = 0; row < kBoxSize; ++row) {
    std::uint32_t* pixels = LinePixels(left, top + row, kBoxSize);
    if (pixels == nullptr) continue;
    for (int column = 0; column < kBoxSize; ++column) {
      const bool lit = (glyph[row] & (0x80 >> column)) != 0;
      pixels[column] = lit ? gScreen.textColour : gScreen.backColour;
    }
  }
}

void NewLine() {
  gScreen.x = 0;
  if (++gScreen.y >= kRows) gScreen.y = 0;
}

void PrintCharacter(char character, void* /*context*/) {
  if (character == '\n') {
    NewLine();
    return;
  }
  PutCharacter(character);
  if (++gScreen.x >= kColumns) NewLine();
}

}  // namespace

void pspDebugScreenInit() {
  sceDisplaySetMode(0, kScreenWidth, kScreenHeight);
  gScreen.base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(sceGeEdramGetAddr())) |
                 kUncachedBit;
  sceDisplaySetFrameBuf(reinterpret_cast<void*>(static_cast<std::uintptr_t>(gScreen.base)),
                        kBufferWidth, kDisplayPixelFormat8888, kDisplaySetBufNextFrame);
  gScreen.x = 0;
  gScreen.y = 0;
  gScreen.textColour = 0xFFFFFFFF;
  gScreen.backColour = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    std::uint32_t* pixels = LinePixels(0, y, kBufferWidth);
    if (pixels == nullptr) continue;
    for (int x = 0; x < kBufferWidth; ++x) pixels[x] = gScreen.backColour;
  }
  gScreen.initialised = true;
}

void pspDebugScreenSetXY(int x, int y) {
  if (x >= 0 && x < kColumns) gScreen.x = x;
  if (y >= 0 && y < kRows) gScreen.y = y;
}

void pspDebugScreenSetBackColor(std::uint32_t colour) { gScreen.backColour = colour; }

void pspDebugScreenSetTextColor(std::uint32_t colour) { gScreen.textColour = colour; }

int pspDebugScreenPrintf(const char* format, ...) {
  if (format == nullptr || !gScreen.initialised) return 0;
  va_list arguments;
  va_start(arguments, format);
  const int length = text_format::Format(PrintCharacter, nullptr, format, arguments);
  va_end(arguments);
  return length;
}
