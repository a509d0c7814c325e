/*
 * Combines a drawn colour with the pixel already in the frame buffer. ShadePixel returns the
 * source unchanged unless blending or a logic operation other than copy is on. Otherwise it blends
 * the three colour channels by the alpha command's factor codes and equation, then applies the
 * logic operation. The destination's top byte is kept in both steps.
 */
#include "engine/pixel_pipeline.h"

#include <algorithm>

namespace host {

namespace {

// The red, green and blue bytes; the top byte is alpha.
constexpr std::uint32_t kColourBits = 0x00FFFFFF;

std::uint32_t Channel(std::uint32_t colour, int channel) {
  return (colour >> (8 * channel)) & 0xFF;
}

// A blend factor for one channel. The source side reads colour codes 0 and 1 from the destination
// colour's counterpart, as the engine does: source factor 0 is the destination colour.
std::uint32_t Factor(std::uint32_t code, bool sourceSide, std::uint32_t source,
                     std::uint32_t destination, std::uint32_t fix, int channel) {
  // The opposite side's colour; only codes 0 and 1 read it.
  const std::uint32_t other = sourceSide ? destination : source;
  switch (code) {
    case 0:
      return Channel(other, channel);
    case 1:
      return 255 - Channel(other, channel);
    case 2:
      return Channel(source, 3);
    case 3:
      return 255 - Channel(source, 3);
    case 4:
      return Channel(destination, 3);
    case 5:
      return 255 - Channel(destination, 3);
    case 6:
      // Codes 6 to 9 double an alpha, capped at 255: an alpha of 100 gives 200, and one of 200
      // gives 255.
      return std::min<std::uint32_t>(2 * Channel(source, 3), 255);
    case 7:
      return 255 - std::min<std::uint32_t>(2 * Channel(source, 3), 255);
    case 8:
      return std::min<std::uint32_t>(2 * Channel(destination, 3), 255);
    case 9:
      return 255 - std::min<std::uint32_t>(2 * Channel(destination, 3), 255);
    default:
      // Codes 10 to 15 take the fixed colour's channel.
      return Channel(fix, channel);
  }
}

std::uint32_t Scale(std::uint32_t value, std::uint32_t factor) {
  // Near value * factor / 255 without a division. 255 by 255 gives (511 * 511) >> 10 = 255, and
  // 128 by 255 gives (257 * 511) >> 10 = 128.
  return ((2 * value + 1) * (2 * factor + 1)) >> 10;
}

std::uint32_t Blend(const PixelState& state, std::uint32_t source, std::uint32_t destination) {
  // The alpha command packs the source factor code in bits 0 to 3, the destination code in bits 4
  // to 7, and the equation in bits 8 to 10.
  const std::uint32_t sourceCode = state.alpha & 0xF;
  const std::uint32_t destinationCode = (state.alpha >> 4) & 0xF;
  const std::uint32_t equation = (state.alpha >> 8) & 0x7;
  // The destination's alpha carries over; only the three colour channels are computed.
  std::uint32_t result = destination & ~kColourBits;
  for (int channel = 0; channel < 3; ++channel) {
    const std::uint32_t s = Channel(source, channel);
    const std::uint32_t d = Channel(destination, channel);
    const std::uint32_t f = Factor(sourceCode, true, source, destination, state.sourceFix, channel);
    const std::uint32_t g =
        Factor(destinationCode, false, source, destination, state.destinationFix, channel);
    const int scaledSource = static_cast<int>(Scale(s, f));
    const int scaledDestination = static_cast<int>(Scale(d, g));
    int value;
    switch (equation) {
      case 1:
        value = scaledSource - scaledDestination;
        break;
      case 2:
        value = scaledDestination - scaledSource;
        break;
      case 3:
        // Equations 3 to 5 use the raw channels and ignore both factors.
        value = static_cast<int>(std::min(s, d));
        break;
      case 4:
        value = static_cast<int>(std::max(s, d));
        break;
      case 5:
        value = static_cast<int>(s > d ? s - d : d - s);
        break;
      default:
        value = scaledSource + scaledDestination;
        break;
    }
    // Sums above 255 and negative differences are clamped: 200 + 100 gives 255.
    result |= static_cast<std::uint32_t>(std::clamp(value, 0, 255)) << (8 * channel);
  }
  return result;
}

}  // namespace

std::uint32_t ApplyLogicOperation(std::uint32_t operation, std::uint32_t s, std::uint32_t d) {
  switch (operation & 0xF) {
    case 0:
      return 0;
    case 1:
      return s & d;
    case 2:
      return s & ~d;
    case 3:
      return s;
    case 4:
      return ~s & d;
    case 5:
      return d;
    case 6:
      return s ^ d;
    case 7:
      return s | d;
    case 8:
      return ~(s | d);
    case 9:
      return ~(s ^ d);
    case 10:
      return ~d;
    case 11:
      return s | ~d;
    case 12:
      return ~s;
    case 13:
      return ~s | d;
    case 14:
      return ~(s & d);
    default:
      return 0xFFFFFFFF;
  }
}

std::uint32_t ShadePixel(const PixelState& state, std::uint32_t source, std::uint32_t destination) {
  // Operation 3 copies the source, so it counts as no logic operation at all.
  const bool logic = state.logicOp && (state.logicOperation & 0xF) != 3;
  if (!state.blend && !logic) return source;
  // Blending happens before the logic operation, which then combines the blended colour with the
  // destination.
  const std::uint32_t blended = state.blend ? Blend(state, source, destination) : source;
  if (!logic) return blended;
  const std::uint32_t combined = ApplyLogicOperation(state.logicOperation, blended, destination);
  // The destination's alpha (its stencil) is kept.
  return (combined & kColourBits) | (destination & ~kColourBits);
}

}  // namespace host
