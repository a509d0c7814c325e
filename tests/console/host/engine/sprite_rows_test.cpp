// The row routines against the pixel-by-pixel reference (widen, shade, narrow), for every logic
// operation, a spread of blends that covers every factor and equation, and all four formats.
#include "engine/sprite_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using host::PixelFormat;
using host::PixelState;
using host::RowPainter;

// Widens the stored pixel to 32 bits, shades it with the source colour under the state, then
// narrows it back to the format. The row painter must produce the same stored value, bit for bit,
// for every pixel.
std::uint32_t Reference(const PixelState& state, std::uint32_t source, std::uint32_t stored,
                        PixelFormat format) {
  return host::NarrowPixel(host::ShadePixel(state, source, host::WidenPixel(stored, format)),
                           format);
}

TEST(SpriteRows, EveryOperationBlendAndFormatMatchesThePixelByPixelReference) {
  // A fixed seed keeps the row bytes, source colours and fixed blend colours the same on every
  // run, so a failure can be reproduced.
  std::mt19937 random(7);
  constexpr int kPixels = 48;
  std::vector<PixelState> states;
  // logic -1 stands for logic operations off. 0 to 15 are each operation in turn, so every
  // operation is tried with and without every blend below.
  for (int logic = -1; logic < 16; ++logic) {
    PixelState state;
    state.logicOp = logic >= 0;
    state.logicOperation = logic >= 0 ? static_cast<std::uint32_t>(logic) : 3;
    states.push_back(state);  // no blend
    for (std::uint32_t sourceCode : {0u, 1u, 2u, 3u, 4u, 6u, 9u, 10u}) {
      for (std::uint32_t destinationCode : {1u, 2u, 5u, 7u, 8u, 10u}) {
        for (std::uint32_t equation = 0; equation < 6; ++equation) {
          state.blend = true;
          // Packs the source factor code into bits 0-3, the destination code into bits 4-7 and the
          // equation from bit 8. For example, source 2, destination 5 and equation 1 give 0x152.
          // Each logic value yields 1 + 8 × 6 × 6 = 289 states.
          state.alpha = sourceCode | destinationCode << 4 | equation << 8;
          // The fixed colours are random 24-bit values, so a factor that uses them is checked
          // against many different colours.
          state.sourceFix = random() & 0xFFFFFF;
          state.destinationFix = random() & 0xFFFFFF;
          states.push_back(state);
        }
      }
    }
  }
  for (PixelFormat format :
       {PixelFormat::k8888, PixelFormat::k5650, PixelFormat::k5551, PixelFormat::k4444}) {
    // Each pixel sits at offset 1 + i × bytes, so the same loop serves 4-byte and 2-byte formats.
    const int bytes = host::BytesPerPixel(format);
    for (const PixelState& state : states) {
      // One random source colour per state, alpha included, so factors that read the source alpha
      // see varied values.
      const std::uint32_t source = random();
      // One byte of slack in front: rows need not be aligned.
      std::vector<std::uint8_t> row(1 + kPixels * bytes);
      for (auto& byte : row) byte = static_cast<std::uint8_t>(random());
      const std::vector<std::uint8_t> before = row;
      // Painting starts one byte in and covers kPixels pixels. The untouched copy in before
      // supplies each pixel's original value for the reference.
      RowPainter(state, source, format).Paint(row.data() + 1, kPixels);
      for (int i = 0; i < kPixels; ++i) {
        const std::uint32_t stored = host::LoadPixel(before.data() + 1 + i * bytes, format);
        const std::uint32_t expected = Reference(state, source, stored, format);
        const std::uint32_t painted = host::LoadPixel(row.data() + 1 + i * bytes, format);
        ASSERT_EQ(painted, expected)
            << "format " << static_cast<int>(format) << ", logic " << state.logicOp << "/"
            << state.logicOperation << ", blend " << state.blend << " alpha 0x" << std::hex
            << state.alpha << ", source 0x" << source << ", pixel " << std::dec << i;
      }
      // The slack byte in front must come through unchanged, which shows the painter began at the
      // pointer it was given.
      EXPECT_EQ(row[0], before[0]) << "painted outside its row";
    }
  }
}

// Checks which row routine RowPainter chooses. A default state counts as a fill, and plain logic
// operations get the mask-and-flip rows. A fixed blend followed by a logic operation gets the
// table rows. A blend outside those cases falls back to per-pixel shading.
TEST(SpriteRows, FillsLogicOperationsAndTheEffectLayersTakeTheFastRows) {
  PixelState fill;
  PixelState logic;
  logic.logicOp = true;
  logic.logicOperation = 9;
  PixelState layer = logic;  // an effect layer: a fixed blend, then the logic operation
  layer.blend = true;
  // Source code 2 and destination code 3 with equation 0: the blend the effect-layer comment above
  // calls fixed.
  layer.alpha = 0x032;
  PixelState readsAlpha;
  readsAlpha.blend = true;
  // Source code 4 and destination code 5, a blend that must fall back to per-pixel shading.
  readsAlpha.alpha = 0x054;
  const struct {
    PixelState state;
    PixelFormat format;
    RowPainter::Kind kind;
  } cases[] = {
      {fill, PixelFormat::k8888, RowPainter::Kind::kMaskFlip32},
      {logic, PixelFormat::k8888, RowPainter::Kind::kMaskFlip32},
      {layer, PixelFormat::k8888, RowPainter::Kind::kTables32},
      {logic, PixelFormat::k5650, RowPainter::Kind::kMaskFlip16},
      {layer, PixelFormat::k4444, RowPainter::Kind::kTables16},
      {readsAlpha, PixelFormat::k8888, RowPainter::Kind::kPerPixel},
  };
  for (const auto& c : cases) {
    // The source colour is the same for every case, so only the state and the format decide the
    // kind.
    EXPECT_EQ(RowPainter(c.state, 0x80FF00FF, c.format).kind(), c.kind)
        << "format " << static_cast<int>(c.format);
  }
}

}  // namespace
