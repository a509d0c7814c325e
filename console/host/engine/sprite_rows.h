// How a sprite changes the pixels of its rows, worked out once per sprite: its colour is fixed, so
// unless the blend reads the destination's alpha, each colour channel of a pixel becomes a
// function of that channel alone. Such a function is a mask and a flip (fills and logic
// operations), or a table of its values; the rows then run with no per-pixel branches or calls.
#pragma once

#include <cstdint>

#include "engine/picture.h"
#include "engine/pixel_pipeline.h"

namespace host {

class RowPainter {
 public:
  RowPainter(const PixelState& state, std::uint32_t source, PixelFormat format);

  // Whether this painter is the one for a sprite of this colour with this state and format.
  bool Paints(const PixelState& state, std::uint32_t source, PixelFormat format) const {
    return state == state_ && source == source_ && format == format_;
  }

  // Paints `count` pixels from `row` on.
  void Paint(std::uint8_t* row, int count) const;

  enum class Kind { kMaskFlip32, kTables32, kMaskFlip16, kTables16, kPerPixel };
  Kind kind() const { return kind_; }

 private:
  void ChooseFor8888(const std::uint8_t (&channel)[3][256], bool keepAlpha);
  void ChooseFor16(const std::uint8_t (&channel)[3][256], bool keepAlpha);

  PixelState state_;
  std::uint32_t source_;
  PixelFormat format_;
  Kind kind_ = Kind::kPerPixel;
  std::uint32_t mask_ = 0;  // a pixel becomes (pixel & mask) ^ flip
  std::uint32_t flip_ = 0;
  std::uint32_t tables32_[3][256] = {};  // each channel's new value, in place
  std::uint16_t tables16_[3][256] = {};  // indexed by the channel's stored bits
};

}  // namespace host
