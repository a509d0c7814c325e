/*
 * Checks that each of the four pixel formats widens a stored pixel to 32-bit ABGR and narrows it
 * back, with 16-bit channels widened by repeating their top bits into the empty low bits.
 */
#include <gtest/gtest.h>

#include "engine/picture.h"

namespace {

using host::PixelFormat;

struct Case {
  PixelFormat format;
  std::uint32_t stored;
  std::uint32_t wide;  // 0xAABBGGRR
};

TEST(PixelFormat, SixteenBitPixelsWidenByRepeatingTheirTopBits) {
  const Case cases[] = {
      {PixelFormat::k5650, 0x001F, 0xFF0000FF},  // full red, opaque
      {PixelFormat::k5650, 0x07E0, 0xFF00FF00},
      {PixelFormat::k5650, 0x8410, 0xFF848284},  // the top bit of each channel
      {PixelFormat::k5551, 0x8000, 0xFF000000},
      {PixelFormat::k5551, 0x7C00, 0x00FF0000},
      {PixelFormat::k4444, 0xF00F, 0xFF0000FF},
      {PixelFormat::k4444, 0x0890, 0x00889900},
      {PixelFormat::k8888, 0x12345678, 0x12345678},
  };
  for (const Case& c : cases) {
    // Each case runs both ways, so for these values narrowing must exactly undo widening, and a
    // 5551 or 4444 pixel with a clear alpha bit must widen to alpha 0x00.
    EXPECT_EQ(host::WidenPixel(c.stored, c.format), c.wide) << std::hex << c.stored;
    EXPECT_EQ(host::NarrowPixel(c.wide, c.format), c.stored) << std::hex << c.wide;
  }
}

}  // namespace
