/*
 * Builds one display list per frame in two alternating buffers: BeginFrameList opens the other
 * buffer only once the engine is done with its last list, DrawEffectLayer and FillRect add to it,
 * and FinishFrameList closes it, in that order.
 */
#include "layer.h"

#include "console/gu.h"
#include "list_reuse.h"

namespace {

// Two lists, used in turn: a frame never rewrites the list the engine may still be reading.
alignas(16) std::uint32_t FrameList[2][kFrameListWords];
int gListIds[2] = {-1, -1};  // the engine's id of the list last started in each buffer
int gCurrentList = 0;

}  // namespace

bool BeginFrameList() {
  const int next = gCurrentList ^ 1;
  // An id of -1 marks a buffer that was never started, so the first two frames need not ask the
  // engine.
  if (gListIds[next] >= 0 && !EngineDoneWith(gListIds[next])) return false;
  gCurrentList = next;
  sceGuStart(kGuDirect, FrameList[gCurrentList]);
  gListIds[gCurrentList] = sceGuListId();
  return true;
}

void DrawEffectLayer(const Effect& effect, std::int32_t x) {
  sceGuEnable(kGuColorLogicOp);
  sceGuLogicalOp(static_cast<int>(effect.operation & 15));
  FillRect(x, 0, kLayerWidth, kLayerHeight, effect.colour);
  sceGuDisable(kGuColorLogicOp);
}

void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::uint32_t colour) {
  // The vertices live inside the current list, so each call needs an open list; a sprite takes two
  // corners, top-left and bottom-right.
  auto* vertices = static_cast<LayerVertex*>(sceGuGetMemory(2 * sizeof(LayerVertex)));
  vertices[0].colour = colour;
  vertices[0].x = static_cast<std::int16_t>(x);
  vertices[0].y = static_cast<std::int16_t>(y);
  vertices[0].z = 0;
  vertices[1].colour = colour;
  vertices[1].x = static_cast<std::int16_t>(x + width);
  vertices[1].y = static_cast<std::int16_t>(y + height);
  vertices[1].z = 0;
  sceGuDisable(kGuTexture2D);
  sceGuEnable(kGuBlend);
  sceGuDisable(kGuDepthTest);
  sceGuBlendFunc(kGuAdd, kGuSrcAlpha, kGuOneMinusSrcAlpha, 0, 0);
  sceGuDrawArray(kGuSprites, kGuColor8888 | kGuVertex16Bit | kGuTransform2D, 2, nullptr, vertices);
  sceGuEnable(kGuTexture2D);
}

void FinishFrameList() { sceGuFinish(); }
