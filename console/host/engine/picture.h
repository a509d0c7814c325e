// A 480 x 272 picture as the display shows it, and the pixel formats of the console.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

inline constexpr int kScreenWidth = 480;
inline constexpr int kScreenHeight = 272;
// The display refreshes 60000/1001 times a second: a frame lasts 1001/60000 s.
inline constexpr long long kFrameTimeNumerator = 1001;
inline constexpr long long kFrameTimeDenominator = 60000;

// Colours are 0x00BBGGRR: the console's layout without alpha.
struct Picture {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kScreenWidth * kScreenHeight);

  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * kScreenWidth + x];
  }
  std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * kScreenWidth + x]; }
};

enum class PixelFormat { k5650 = 0, k5551 = 1, k4444 = 2, k8888 = 3 };

int BytesPerPixel(PixelFormat format);
// A stored pixel widened to 0xAABBGGRR, each channel's top bits repeated into the low ones.
std::uint32_t WidenPixel(std::uint32_t stored, PixelFormat format);
// A 0xAABBGGRR colour cut to the format's top bits per channel.
std::uint32_t NarrowPixel(std::uint32_t colour, PixelFormat format);
std::uint32_t LoadPixel(const std::uint8_t* at, PixelFormat format);
void StorePixel(std::uint8_t* at, std::uint32_t stored, PixelFormat format);

}  // namespace host
