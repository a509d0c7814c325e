/*
 * Converts between the console's four pixel formats and 32-bit 0xAABBGGRR colours. One layout per
 * format holds each channel's width and shift. Widening repeats a channel's bits to fill eight,
 * and narrowing keeps its top bits. LoadPixel and StorePixel move two or four bytes in the host's
 * byte order.
 */
#include "engine/picture.h"

#include <cstring>

namespace host {

namespace {
struct Layout {
  // A width of 0 marks a channel the format lacks, as alpha in 5650.
  int bits[4];  // red, green, blue, alpha
  int shift[4];
};

Layout LayoutOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::k5650:
      return {{5, 6, 5, 0}, {0, 5, 11, 16}};
    case PixelFormat::k5551:
      return {{5, 5, 5, 1}, {0, 5, 10, 15}};
    case PixelFormat::k4444:
      return {{4, 4, 4, 4}, {0, 4, 8, 12}};
    case PixelFormat::k8888:
      break;
  }
  return {{8, 8, 8, 8}, {0, 8, 16, 24}};
}

std::uint32_t Widen(std::uint32_t value, int bits) {
  std::uint32_t wide = 0;
  // Repeats the value until at least eight bits are filled, then drops the surplus low bits. For 5
  // bits, 0b10110 becomes 0b1011010110, and shifting right by 2 gives 0xB5; the maximum 31 gives
  // 0xFF.
  for (int filled = 0; filled < 8; filled += bits) wide = (wide << bits) | value;
  const int total = ((8 + bits - 1) / bits) * bits;
  return wide >> (total - 8);
}
}  // namespace

int BytesPerPixel(PixelFormat format) { return format == PixelFormat::k8888 ? 4 : 2; }

std::uint32_t WidenPixel(std::uint32_t stored, PixelFormat format) {
  if (format == PixelFormat::k8888) return stored;
  const Layout layout = LayoutOf(format);
  std::uint32_t colour = 0;
  for (int channel = 0; channel < 4; ++channel) {
    const int bits = layout.bits[channel];
    const std::uint32_t wide =
        bits == 0 ? 0xFFu : Widen((stored >> layout.shift[channel]) & ((1u << bits) - 1), bits);
    colour |= wide << (8 * channel);
  }
  return colour;
}

std::uint32_t NarrowPixel(std::uint32_t colour, PixelFormat format) {
  if (format == PixelFormat::k8888) return colour;
  const Layout layout = LayoutOf(format);
  std::uint32_t stored = 0;
  for (int channel = 0; channel < 4; ++channel) {
    const int bits = layout.bits[channel];
    if (bits == 0) continue;
    // Red 0xFF in 5650 gives (colour >> 3) & 31 = 31; alpha is dropped when the format has none.
    const std::uint32_t value = (colour >> (8 * channel + 8 - bits)) & ((1u << bits) - 1);
    stored |= value << layout.shift[channel];
  }
  return stored;
}

std::uint32_t LoadPixel(const std::uint8_t* at, PixelFormat format) {
  if (format == PixelFormat::k8888) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }
  std::uint16_t value;
  std::memcpy(&value, at, 2);
  // A 16-bit format's pixel comes back with its upper half zero.
  return value;
}

void StorePixel(std::uint8_t* at, std::uint32_t stored, PixelFormat format) {
  if (format == PixelFormat::k8888) {
    std::memcpy(at, &stored, 4);
    return;
  }
  const auto value = static_cast<std::uint16_t>(stored);
  std::memcpy(at, &value, 2);
}

}  // namespace host
