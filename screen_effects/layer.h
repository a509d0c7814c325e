// Drawing effect layers through the GU library, one display list per frame.
#pragma once

#include <cstdint>

#include "effects.h"

inline constexpr int kFrameListWords = 1024;
inline constexpr std::int32_t kLayerWidth = 480;
inline constexpr std::int32_t kLayerHeight = 272;

// One vertex of a layer rectangle, as the engine reads it.
struct LayerVertex {
  std::uint32_t colour;
  std::int16_t x;
  std::int16_t y;
  std::int16_t z;
  std::uint16_t unused;
};
static_assert(sizeof(LayerVertex) == 12);

// Starts the frame's list in the buffer after the last one; false, drawing nothing this frame,
// while the engine may still read the list last started there.
bool BeginFrameList();
void DrawEffectLayer(const Effect& effect, std::int32_t x);
void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::uint32_t colour);
void FinishFrameList();
