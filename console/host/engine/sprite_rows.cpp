/*
 * Chooses, once per sprite colour, state and format, the cheapest way to paint a row, then paints
 * rows that way. The constructor tabulates ShadePixel per colour channel over all 256 destination
 * values, unless the blend reads destination alpha. ChooseFor8888 and ChooseFor16 test whether
 * each channel's table is a mask and a flip, keep it as a lookup table otherwise, and fold alpha
 * into the same mask and flip. Paint dispatches on the chosen kind.
 */
#include "engine/sprite_rows.h"

#include <cstring>

namespace host {

namespace {

constexpr std::uint32_t kColourBits = 0x00FFFFFF;

struct ChannelLayout {
  int bits;
  int shift;
};

// Red, green, blue and alpha of a 16-bit format.
void LayoutOf(PixelFormat format, ChannelLayout (&layout)[4]) {
  switch (format) {
    case PixelFormat::k5650:
      // 5650 has no alpha: zero bits give an empty alpha mask later, so alpha is neither kept nor
      // set.
      layout[0] = {5, 0}, layout[1] = {6, 5}, layout[2] = {5, 11}, layout[3] = {0, 16};
      break;
    case PixelFormat::k5551:
      layout[0] = {5, 0}, layout[1] = {5, 5}, layout[2] = {5, 10}, layout[3] = {1, 15};
      break;
    default:
      layout[0] = {4, 0}, layout[1] = {4, 4}, layout[2] = {4, 8}, layout[3] = {4, 12};
      break;
  }
}

bool ReadsDestinationAlpha(std::uint32_t code) {
  // The factor codes are the low nibble and the next nibble of the ALPHA argument; these four are
  // the ones the constructor treats as reading destination alpha.
  return code == 4 || code == 5 || code == 8 || code == 9;
}

// The rows are plain loops; pixels are read and written through memcpy, as video memory need not
// be aligned for them. The compiler vectorises the mask-and-flip rows, and an AVX2 machine gets
// its own copy of them.
__attribute__((target_clones("avx2", "default"))) void MaskFlipRow32(std::uint8_t* row, int count,
                                                                     std::uint32_t mask,
                                                                     std::uint32_t flip) {
  for (int i = 0; i < count; ++i) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * i, 4);
    pixel = (pixel & mask) ^ flip;
    std::memcpy(row + 4 * i, &pixel, 4);
  }
}

__attribute__((target_clones("avx2", "default"))) void MaskFlipRow16(std::uint8_t* row, int count,
                                                                     std::uint16_t mask,
                                                                     std::uint16_t flip) {
  for (int i = 0; i < count; ++i) {
    std::uint16_t pixel;
    std::memcpy(&pixel, row + 2 * i, 2);
    pixel = static_cast<std::uint16_t>((pixel & mask) ^ flip);
    std::memcpy(row + 2 * i, &pixel, 2);
  }
}

void TableRow32(std::uint8_t* row, int count, const std::uint32_t (&tables)[3][256]) {
  for (int i = 0; i < count; ++i) {
    std::uint32_t d;
    std::memcpy(&d, row + 4 * i, 4);
    d = tables[0][d & 0xFF] | tables[1][(d >> 8) & 0xFF] | tables[2][(d >> 16) & 0xFF] |
        (d & ~kColourBits);
    std::memcpy(row + 4 * i, &d, 4);
  }
}

void TableRow16(std::uint8_t* row, int count, const std::uint16_t (&tables)[3][256],
                const ChannelLayout (&layout)[4], std::uint16_t keptBits, std::uint16_t setBits) {
  const std::uint32_t redMask = (1u << layout[0].bits) - 1;
  const std::uint32_t greenMask = (1u << layout[1].bits) - 1;
  const std::uint32_t blueMask = (1u << layout[2].bits) - 1;
  for (int i = 0; i < count; ++i) {
    std::uint16_t d;
    std::memcpy(&d, row + 2 * i, 2);
    d = static_cast<std::uint16_t>(tables[0][(d >> layout[0].shift) & redMask] |
                                   tables[1][(d >> layout[1].shift) & greenMask] |
                                   tables[2][(d >> layout[2].shift) & blueMask] | (d & keptBits) |
                                   setBits);
    std::memcpy(row + 2 * i, &d, 2);
  }
}

}  // namespace

RowPainter::RowPainter(const PixelState& state, std::uint32_t source, PixelFormat format)
    : state_(state), source_(source), format_(format) {
  const std::uint32_t sourceCode = state.alpha & 0xF;
  const std::uint32_t destinationCode = (state.alpha >> 4) & 0xF;
  if (state.blend &&
      (ReadsDestinationAlpha(sourceCode) || ReadsDestinationAlpha(destinationCode))) {
    // kind_ stays kPerPixel, and the tables are left unfilled.
    return;  // a channel's result depends on another channel: shaded pixel by pixel
  }
  // Each colour channel's result as a function of that channel of the destination.
  std::uint8_t channel[3][256];
  for (std::uint32_t value = 0; value < 256; ++value) {
    // A grey destination feeds every channel the same value: 0x40 becomes 0x00404040, and byte c
    // of the result is channel c's output for 0x40, as no channel's output depends on another's.
    const std::uint32_t shaded = ShadePixel(state, source, value * 0x010101u);
    for (int c = 0; c < 3; ++c) channel[c][value] = static_cast<std::uint8_t>(shaded >> (8 * c));
  }
  // Without blending or a logic operation the sprite's own alpha is written; otherwise the
  // destination keeps its alpha.
  const bool logic = state.logicOp && (state.logicOperation & 0xF) != 3;
  const bool keepAlpha = state.blend || logic;
  if (format == PixelFormat::k8888) {
    ChooseFor8888(channel, keepAlpha);
  } else {
    ChooseFor16(channel, keepAlpha);
  }
}

void RowPainter::ChooseFor8888(const std::uint8_t (&channel)[3][256], bool keepAlpha) {
  bool maskFlip = true;
  // Keeping alpha puts the alpha byte in the mask and none in the flip; writing the sprite's alpha
  // clears it through the mask and sets it through the flip.
  mask_ = keepAlpha ? ~kColourBits : 0;
  flip_ = keepAlpha ? 0 : source_ & ~kColourBits;
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t flip = channel[c][0];
    // A channel is mask-and-flip when f(v) == (v & (f(0) ^ f(255))) ^ f(0) for all 256 v: a fill
    // to 0x80 gives mask 0 and flip 0x80; an inverting logic operation gives mask 0xFF and flip
    // 0xFF.
    const std::uint32_t mask = channel[c][0] ^ channel[c][255];
    for (std::uint32_t value = 0; value < 256; ++value) {
      maskFlip = maskFlip && channel[c][value] == ((value & mask) ^ flip);
      tables32_[c][value] = std::uint32_t{channel[c][value]} << (8 * c);
    }
    mask_ |= mask << (8 * c);
    flip_ |= flip << (8 * c);
  }
  // The table row keeps the destination's alpha; a sprite that writes its own goes pixel by pixel.
  kind_ = maskFlip ? Kind::kMaskFlip32 : keepAlpha ? Kind::kTables32 : Kind::kPerPixel;
}

void RowPainter::ChooseFor16(const std::uint8_t (&channel)[3][256], bool keepAlpha) {
  ChannelLayout layout[4];
  LayoutOf(format_, layout);
  bool maskFlip = true;
  std::uint32_t mask = 0;
  std::uint32_t flip = 0;
  for (int c = 0; c < 3; ++c) {
    const int bits = layout[c].bits;
    const std::uint32_t top = (1u << bits) - 1;
    // A stored channel widens to 8 bits, goes through the function and narrows back.
    for (std::uint32_t stored = 0; stored <= top; ++stored) {
      // Only channel c is set in the stored pixel, so byte c of the widened value is that
      // channel's 8-bit form.
      const std::uint32_t wide = WidenPixel(stored << layout[c].shift, format_) >> (8 * c) & 0xFF;
      // Narrowing keeps the top bits: a 5-bit channel takes result >> 3.
      const std::uint32_t result = std::uint32_t{channel[c][wide]} >> (8 - bits);
      tables16_[c][stored] = static_cast<std::uint16_t>(result << layout[c].shift);
    }
    const std::uint32_t channelFlip = tables16_[c][0] >> layout[c].shift;
    const std::uint32_t channelMask = channelFlip ^ (tables16_[c][top] >> layout[c].shift);
    for (std::uint32_t stored = 0; stored <= top; ++stored) {
      maskFlip = maskFlip && std::uint32_t{tables16_[c][stored]} >> layout[c].shift ==
                                 ((stored & channelMask) ^ channelFlip);
    }
    mask |= channelMask << layout[c].shift;
    flip |= channelFlip << layout[c].shift;
  }
  const std::uint32_t alphaBits = ((1u << layout[3].bits) - 1) << layout[3].shift;
  if (keepAlpha) {
    mask |= alphaBits;
  } else {
    // The sprite's alpha goes into the flip, and the mask, lacking alpha bits, clears the
    // destination's.
    flip |= NarrowPixel(source_, format_) & alphaBits;
  }
  mask_ = mask & 0xFFFF;
  flip_ = flip & 0xFFFF;
  // 16-bit rows never fall back to per pixel, since TableRow16 can both keep and set alpha.
  kind_ = maskFlip ? Kind::kMaskFlip16 : Kind::kTables16;
}

void RowPainter::Paint(std::uint8_t* row, int count) const {
  switch (kind_) {
    case Kind::kMaskFlip32:
      MaskFlipRow32(row, count, mask_, flip_);
      return;
    case Kind::kTables32:
      TableRow32(row, count, tables32_);
      return;
    case Kind::kMaskFlip16:
      MaskFlipRow16(row, count, static_cast<std::uint16_t>(mask_),
                    static_cast<std::uint16_t>(flip_));
      return;
    case Kind::kTables16: {
      ChannelLayout layout[4];
      LayoutOf(format_, layout);
      // The alpha part of mask_ is what TableRow16 keeps, and the alpha part of flip_ is what it
      // sets.
      const std::uint32_t alphaBits = ((1u << layout[3].bits) - 1) << layout[3].shift;
      TableRow16(row, count, tables16_, layout, static_cast<std::uint16_t>(mask_ & alphaBits),
                 static_cast<std::uint16_t>(flip_ & alphaBits));
      return;
    }
    case Kind::kPerPixel:
      break;
  }
  const int bytes = BytesPerPixel(format_);
  // Per pixel: each destination is widened, shaded in full and narrowed back.
  for (int i = 0; i < count; ++i) {
    std::uint8_t* pixel = row + i * bytes;
    const std::uint32_t destination = WidenPixel(LoadPixel(pixel, format_), format_);
    StorePixel(pixel, NarrowPixel(ShadePixel(state_, source_, destination), format_), format_);
  }
}

}  // namespace host
