#include <gtest/gtest.h>

#include <string>

#include "effects.h"
#include "layer.h"
#include "machine/host_list.h"
#include "support/plugin_run.h"

namespace {

// What each entry does to the red, green and blue channel of a pixel: k kept, i inverted,
// 0 cleared, f full.
constexpr const char* kChannelEffects[31] = {
    "iii",                // inverted
    "kik", "ikk", "kki",  // equivalence with magenta, cyan, yellow
    "0i0", "i00", "00i",  // nor
    "ifi", "fii", "iif",  // nand
    "iki", "kii", "iik",  // xor
    "0k0", "k00", "00k",  // and inverted
    "kfk", "fkk", "kkf",  // or inverted
    "fif", "iff", "ffi",  // or reverse
    "i0i", "0ii", "ii0",  // and reverse
    "fkf", "kff", "ffk",  // or
    "k0k", "0kk", "kk0",  // and
};

std::uint32_t Expected(const char* effects, std::uint32_t colour) {
  std::uint32_t result = colour & 0xFF000000;  // alpha is kept
  for (int channel = 0; channel < 3; ++channel) {
    const std::uint32_t value = (colour >> (8 * channel)) & 0xFF;
    std::uint32_t out = 0;
    switch (effects[channel]) {
      case 'k':
        out = value;
        break;
      case 'i':
        out = 255 - value;
        break;
      case 'f':
        out = 255;
        break;
      default:
        out = 0;
        break;
    }
    result |= out << (8 * channel);
  }
  return result;
}

class EffectTableTest : public ::testing::TestWithParam<host::PixelFormat> {
 protected:
  EffectTableTest() {
    scope.MapProgramMemory();
    host::HostList target(scope.machine);
    target.Add(ge::kFrameBufferPointer, 0);
    target.Add(ge::kFrameBufferWidth, 512);
    target.Add(ge::kPixelFormat, static_cast<std::uint32_t>(GetParam()));
    target.Submit();
  }

  // Fills the screen with `colour`, draws one layer at `x` and returns the pixel at (px, 100).
  std::uint32_t DrawOver(std::uint32_t colour, const Effect& effect, int x, int px) {
    const host::PixelFormat format = GetParam();
    const int bytes = host::BytesPerPixel(format);
    for (int pixel = 0; pixel < 512 * 272; ++pixel) {
      host::StorePixel(scope.machine.memory().Vram() + pixel * bytes,
                       host::NarrowPixel(colour, format), format);
    }
    // Each layer in a frame of its own, as quorrant draws them: a frame's engine budget holds a
    // dozen screens, not the table's.
    scope.machine.engine().NewFrame();
    BeginFrameList();
    DrawEffectLayer(effect, x);
    FinishFrameList();
    return host::WidenPixel(
        host::LoadPixel(scope.machine.memory().Vram() + (100 * 512 + px) * bytes, format), format);
  }

  GuestScope scope;
};

TEST_P(EffectTableTest, EveryEntryKeepsInvertsClearsOrSetsEachChannel) {
  const host::PixelFormat format = GetParam();
  for (std::uint32_t colour : {0x8035CA6Cu, 0x00000000u, 0xFFFFFFFFu}) {
    for (int index = 0; index < 31; ++index) {
      // What the target can hold of the expected colour.
      const std::uint32_t expected = host::WidenPixel(
          host::NarrowPixel(Expected(kChannelEffects[index],
                                     host::WidenPixel(host::NarrowPixel(colour, format), format)),
                            format),
          format);
      EXPECT_EQ(DrawOver(colour, EffectTable[index], 0, 240), expected)
          << "entry " << index << " on " << std::hex << colour;
    }
  }
  EXPECT_TRUE(scope.machine.engine().faults().empty());
}

TEST_P(EffectTableTest, ALayerCoversItsColumnsOnScreenAndNothingElse) {
  const std::uint32_t colour = 0xFF204060;
  const std::uint32_t stored = host::WidenPixel(host::NarrowPixel(colour, GetParam()), GetParam());
  const std::uint32_t inverted =
      host::WidenPixel(host::NarrowPixel(Expected("iii", stored), GetParam()), GetParam());
  const struct {
    int x;
    int column;
    bool covered;
  } cases[] = {
      {0, 0, true},       {0, 479, true},   {100, 99, false},  {100, 100, true}, {-100, 379, true},
      {-100, 380, false}, {-480, 0, false}, {480, 479, false}, {479, 479, true}, {-479, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DrawOver(colour, EffectTable[0], c.x, c.column), c.covered ? inverted : stored)
        << "layer at " << c.x << ", column " << c.column;
  }
}

std::string FormatName(const ::testing::TestParamInfo<host::PixelFormat>& info) {
  switch (info.param) {
    case host::PixelFormat::k5650:
      return "Format5650";
    case host::PixelFormat::k5551:
      return "Format5551";
    case host::PixelFormat::k4444:
      return "Format4444";
    case host::PixelFormat::k8888:
      break;
  }
  return "Format8888";
}

INSTANTIATE_TEST_SUITE_P(Formats, EffectTableTest,
                         ::testing::Values(host::PixelFormat::k8888, host::PixelFormat::k5650,
                                           host::PixelFormat::k4444),
                         FormatName);

}  // namespace
