// The debug text screen: the CPU paints characters straight into the displayed frame buffer.
#include "console/debug_screen.h"

#include <cstdarg>
#include <utility>

#include "address_seam.h"
#include "console/display.h"
#include "console/ge_memory.h"
#include "debug_screen_font.h"
#include "text_format.h"

namespace {

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;
constexpr int kBufferWidth = 512;
constexpr std::uint32_t kBufferBytes = kBufferWidth * kScreenHeight * 4;
constexpr int kColumns = 68;
constexpr int kRows = 34;
constexpr int kCellWidth = 7;
constexpr int kCellHeight = 8;
constexpr int kBoxSize = 8;
constexpr std::uint32_t kUncachedBit = 0x40000000;

// Four pixels for each pattern of four glyph bits (bit 3 leftmost), in the colours they were made
// for: a glyph row is then two table rows copied, with no test per pixel.
using Patterns = std::uint32_t[16][4];

struct Screen {
  bool initialised;
  std::uint32_t base;  // guest address of the buffer, in the uncached view
  int x;
  int y;
  std::uint32_t textColour;
  std::uint32_t backColour;
  std::uint32_t patternText;
  std::uint32_t patternBack;
  Patterns patterns;
};

// The patterns' colours differ from the text's, so the first character makes them.
Screen gScreen = {false, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, {}};

const Patterns& CurrentPatterns() {
  if (gScreen.patternText != gScreen.textColour || gScreen.patternBack != gScreen.backColour) {
    gScreen.patternText = gScreen.textColour;
    gScreen.patternBack = gScreen.backColour;
    for (unsigned bits = 0; bits < 16; ++bits) {
      for (unsigned column = 0; column < 4; ++column) {
        gScreen.patterns[bits][column] =
            (bits & (8u >> column)) != 0 ? gScreen.textColour : gScreen.backColour;
      }
    }
  }
  return gScreen.patterns;
}

// The whole buffer, or null where it is not mapped.
std::uint32_t* BufferPixels() {
  return reinterpret_cast<std::uint32_t*>(seam::BytesAt(gScreen.base, kBufferBytes));
}

// The first seven pixels of one row of a box: the glyph row's two halves picked from the patterns
// by their byte offsets. Always inlined: the console build optimises for size and would otherwise
// call it per row.
[[gnu::always_inline]] inline void PaintRow(std::uint32_t* pixels, std::uint8_t bits,
                                            const std::uint8_t* patterns) {
  const auto* left = reinterpret_cast<const std::uint32_t*>(patterns + (bits & 0xF0));
  const auto* right = reinterpret_cast<const std::uint32_t*>(patterns + (bits & 0x0F) * 16);
  pixels[0] = left[0];
  pixels[1] = left[1];
  pixels[2] = left[2];
  pixels[3] = left[3];
  pixels[4] = right[0];
  pixels[5] = right[1];
  pixels[6] = right[2];
}

// Paints the first seven columns of the 8 x 8 box from its top-left pixel: glyph pixels in the
// text colour, the rest in the background colour. The rows are written out one after another,
// with no loop per row.
template <int... kRow>
void PaintBox(std::uint32_t* pixels, const debug_screen::Glyph& glyph, const Patterns& patterns,
              std::integer_sequence<int, kRow...> /*rows*/) {
  static_assert(sizeof patterns[0] == 16, "a pattern's byte offset is its four bits times 16");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(patterns);
  (PaintRow(pixels + kRow * kBufferWidth, glyph[kRow], bytes), ...);
}

// A box's last column, clear in every glyph of the font, is the first of the next cell's box. It
// is painted only once no box of the same run is painted over it: after the run's last box on
// the line.
void PaintLastColumn(std::uint32_t* column, std::uint32_t back) {
  if (column == nullptr) return;
  for (int row = 0; row < kBoxSize; ++row) column[row * kBufferWidth] = back;
}

void NewLine() {
  gScreen.x = 0;
  if (++gScreen.y >= kRows) gScreen.y = 0;
}

void PrintRun(const char* text, int length, void* /*context*/) {
  std::uint32_t* buffer = BufferPixels();
  const Patterns& patterns = CurrentPatterns();
  std::uint32_t* lastColumn = nullptr;
  for (int i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      PaintLastColumn(lastColumn, gScreen.backColour);
      lastColumn = nullptr;
      NewLine();
      continue;
    }
    if (buffer != nullptr) {
      std::uint32_t* box = buffer + gScreen.y * kCellHeight * kBufferWidth + gScreen.x * kCellWidth;
      PaintBox(box, debug_screen::GlyphFor(text[i]), patterns,
               std::make_integer_sequence<int, kBoxSize>{});
      lastColumn = box + kBoxSize - 1;
    }
    if (++gScreen.x >= kColumns) {
      PaintLastColumn(lastColumn, gScreen.backColour);
      lastColumn = nullptr;
      NewLine();
    }
  }
  PaintLastColumn(lastColumn, gScreen.backColour);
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
  if (std::uint32_t* pixels = BufferPixels()) {
    // Eight stores a turn: the loop's own instructions would otherwise outnumber the stores.
    static_assert(kBufferBytes / 4 % 8 == 0, "the buffer is whole turns of eight pixels");
    const std::uint32_t back = gScreen.backColour;
    for (std::uint32_t* end = pixels + kBufferBytes / 4; pixels != end; pixels += 8) {
      pixels[0] = back;
      pixels[1] = back;
      pixels[2] = back;
      pixels[3] = back;
      pixels[4] = back;
      pixels[5] = back;
      pixels[6] = back;
      pixels[7] = back;
    }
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
  const int length = text_format::Format(PrintRun, nullptr, format, arguments);
  va_end(arguments);
  return length;
}
