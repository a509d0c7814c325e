/*
 * Compares a run's picture with an expected one. It counts and bounds the differing pixels, and
 * can draw the differences over a dimmed grey copy.
 */
#include "output/baseline.h"

#include <algorithm>

std::optional<PictureDifference> ComparePictures(const host::Picture& expected,
                                                 const host::Picture& actual) {
  // The bounds start inverted, left at the width and right at -1, so the first differing pixel
  // sets all four.
  PictureDifference difference{0, host::kScreenWidth, host::kScreenHeight, -1, -1};
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      if (expected.At(x, y) == actual.At(x, y)) continue;
      ++difference.pixels;
      difference.left = std::min(difference.left, x);
      difference.top = std::min(difference.top, y);
      difference.right = std::max(difference.right, x);
      difference.bottom = std::max(difference.bottom, y);
    }
  }
  if (difference.pixels == 0) return std::nullopt;
  return difference;
}

host::Picture DifferenceMarks(const host::Picture& expected, const host::Picture& actual) {
  host::Picture marks;
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      const std::uint32_t colour = actual.At(x, y);
      if (colour != expected.At(x, y)) {
        marks.At(x, y) = 0x0000FF;
        continue;
      }
      // Grey is the channel mean divided by three plus 40, from 40 to 125; white gives 255/3/3+40
      // = 125. Multiplying by 0x010101 copies it to all three channels.
      const std::uint32_t grey =
          ((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3 / 3 + 40;
      marks.At(x, y) = grey * 0x010101u;
    }
  }
  return marks;
}
