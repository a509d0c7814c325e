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

// A glyph row's five middle pixels for each pattern of its five middle bits, in one text and
// background colour: a glyph row is then one table row copied, with no test per pixel. A table
// row takes eight words, so a glyph row's bits times eight are its byte offset.
struct PatternSet {
  std::uint32_t text;
  std::uint32_t back;
  std::uint32_t rows[32][8];
};
static_assert(debug_screen::kGlyphColumns >> 2 == 31 && sizeof PatternSet{}.rows[0] == 32,
              "a glyph row's bits, times eight, are its table row's byte offset");

// The overlay changes colours a few times a frame and back: the last pairs keep their tables.
// Zeroed, every set is already the right one for black text on black.
constexpr int kPatternSets = 4;
PatternSet gPatternSets[kPatternSets];
int gNextPatternSet = 0;

struct Screen {
  bool initialised;
  std::uint32_t base;  // guest address of the buffer, in the uncached view
  int x;
  int y;
  std::uint32_t textColour;
  std::uint32_t backColour;
};

Screen gScreen = {false, 0, 0, 0, 0xFFFFFFFF, 0};

const PatternSet& PatternsFor(std::uint32_t text, std::uint32_t back) {
  for (const PatternSet& set : gPatternSets) {
    if (set.text == text && set.back == back) return set;
  }
  PatternSet& set = gPatternSets[gNextPatternSet];
  if (++gNextPatternSet == kPatternSets) gNextPatternSet = 0;
  set.text = text;
  set.back = back;
  const std::uint32_t difference = text ^ back;
  for (std::uint32_t bits = 0; bits < 32; ++bits) {
    for (std::uint32_t column = 0; column < 5; ++column) {
      const std::uint32_t lit = 0u - ((bits >> (4 - column)) & 1u);
      set.rows[bits][column] = back ^ (difference & lit);
    }
  }
  return set;
}

// The whole buffer, or null where it is not mapped.
std::uint32_t* BufferPixels() {
  return reinterpret_cast<std::uint32_t*>(seam::BytesAt(gScreen.base, kBufferBytes));
}

// The first seven pixels of one row of a box: the clear first and last columns in the background
// colour, the five between from the table. Always inlined, so that a box's rows are one straight
// run of loads and stores.
[[gnu::always_inline]] inline void PaintRow(std::uint32_t* pixels, std::uint32_t bits,
                                            const std::uint8_t* rows, std::uint32_t back) {
  const auto* middle = reinterpret_cast<const std::uint32_t*>(rows + bits * 8u);
  pixels[0] = back;
  pixels[1] = middle[0];
  pixels[2] = middle[1];
  pixels[3] = middle[2];
  pixels[4] = middle[3];
  pixels[5] = middle[4];
  pixels[6] = back;
}

// Stores one value into the words `kIndex...` from `words` on, written out with no loop.
template <int... kIndex>
[[gnu::always_inline]] inline void StoreWords(std::uint32_t* words, std::uint32_t value,
                                              std::integer_sequence<int, kIndex...> /*indices*/) {
  ((words[kIndex] = value), ...);
}

[[gnu::always_inline]] inline void PaintBlankRow(std::uint32_t* pixels, std::uint32_t back) {
  StoreWords(pixels, back, std::make_integer_sequence<int, kCellWidth>{});
}

// Paints the first seven columns of the 8 x 8 box from its top-left pixel: glyph pixels in the
// text colour, the rest in the background colour. The rows are written out one after another,
// with no loop per row.
template <int... kRow>
[[gnu::always_inline]] inline void PaintBox(std::uint32_t* pixels, unsigned glyphIndex,
                                            const PatternSet& set,
                                            std::integer_sequence<int, kRow...> /*rows*/) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a glyph's top row is its lowest byte");
  const debug_screen::Glyph& glyph = debug_screen::kGlyphs[glyphIndex];
  const auto* rows = reinterpret_cast<const std::uint8_t*>(set.rows);
  // Held apart from the set: the pixel stores could otherwise be taken to change it.
  const std::uint32_t back = set.back;
  // The glyph's rows read as two words of four, the top row in the lowest byte: two loads for the
  // eight rows, each then taken out with a shift.
  std::uint32_t quads[2];
  __builtin_memcpy(quads, __builtin_assume_aligned(glyph.data(), sizeof glyph), sizeof quads);
  (PaintRow(pixels + kRow * kBufferWidth,
            (quads[kRow / 4] >> (8 * (kRow % 4))) & debug_screen::kGlyphColumns, rows, back),
   ...);
}

// A blank box, as the space's: no table needed.
template <int... kRow>
[[gnu::always_inline]] inline void PaintBlankBox(std::uint32_t* pixels, std::uint32_t back,
                                                 std::integer_sequence<int, kRow...> /*rows*/) {
  (PaintBlankRow(pixels + kRow * kBufferWidth, back), ...);
}

// A box's last column, clear in every glyph of the font, is the first of the next cell's box. It
// is painted only once no box of the same run is painted over it: after the run's last box on
// the line.
template <int... kRow>
void PaintColumn(std::uint32_t* column, std::uint32_t back,
                 std::integer_sequence<int, kRow...> /*rows*/) {
  ((column[kRow * kBufferWidth] = back), ...);
}

void NewLine() {
  gScreen.x = 0;
  if (++gScreen.y >= kRows) gScreen.y = 0;
}

// Moves the cursor as printing would, where there is no buffer to paint.
void MoveCursorOver(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text[i] == '\n' || ++gScreen.x >= kColumns) NewLine();
  }
}

void PrintRun(const char* text, int length, void* /*context*/) {
  constexpr auto kBoxRows = std::make_integer_sequence<int, kBoxSize>{};
  std::uint32_t* buffer = BufferPixels();
  if (buffer == nullptr) return MoveCursorOver(text, length);
  const PatternSet& set = PatternsFor(gScreen.textColour, gScreen.backColour);
  int i = 0;
  while (i < length) {
    // The characters up to the end of the run, the line or a line break go out in one stretch,
    // with only the blank glyph's branch tested per character: the line break is blank too.
    const int start = i;
    const int room = kColumns - gScreen.x;
    const int end = length - i < room ? length : i + room;
    std::uint32_t* box = buffer + gScreen.y * kCellHeight * kBufferWidth + gScreen.x * kCellWidth;
    bool lineBreak = false;
    for (; i < end; ++i, box += kCellWidth) {
      const unsigned glyph = debug_screen::GlyphIndex(text[i]);
      if (glyph != 0) {
        PaintBox(box, glyph, set, kBoxRows);
      } else if (text[i] == '\n') {
        lineBreak = true;
        break;
      } else {
        PaintBlankBox(box, set.back, kBoxRows);
      }
    }
    // The last box's last column is where the next box would start.
    if (i > start) PaintColumn(box, set.back, kBoxRows);
    gScreen.x += i - start;
    if (lineBreak) {
      ++i;
      NewLine();
    } else if (gScreen.x >= kColumns) {
      NewLine();
    }
  }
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
      StoreWords(pixels, back, std::make_integer_sequence<int, 8>{});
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
