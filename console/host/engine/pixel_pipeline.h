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

  bool operator==(const PixelState&) const = default;
};

// Combines a source colour with the destination pixel, both 0xAABBGGRR.
std::uint32_t ShadePixel(const PixelState& state, std::uint32_t source, std::uint32_t destination);

// The sixteen logic operations, bit by bit.
std::uint32_t ApplyLogicOperation(std::uint32_t operation, std::uint32_t source,
                                  std::uint32_t destination);

}  // namespace host
