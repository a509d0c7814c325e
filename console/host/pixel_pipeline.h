// What the engine does to one pixel: blending, then the colour logic operation, then the write.
#pragma once

#include <cstdint>

namespace host {

struct PixelState {
  bool blend = false;
  std::uint32_t alpha = 0;  // the ALPHA command's argument: factors and equation
  std::uint32_t sourceFix = 0;
  std::uint32_t destinationFix = 0;
  bool logicOp = false;
  std::uint32_t logicOperation = 3;
};

// Combines a source colour with the destination pixel, both 0xAABBGGRR.
std::uint32_t ShadePixel(const PixelState& state, std::uint32_t source, std::uint32_t destination);

// Shades many pixels with one source colour, as a sprite does: when the blend factors do not
// depend on the destination, each channel's blend is looked up in a table made once.
class SpriteShader {
 public:
  SpriteShader(const PixelState& state, std::uint32_t source);
  std::uint32_t Shade(std::uint32_t destination) const;

 private:
  const PixelState& state_;
  std::uint32_t source_;
  bool logic_;
  bool tables_ = false;
  std::uint8_t blended_[3][256] = {};
};

// The sixteen logic operations, bit by bit.
std::uint32_t ApplyLogicOperation(std::uint32_t operation, std::uint32_t source,
                                  std::uint32_t destination);

}  // namespace host
