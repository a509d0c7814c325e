// The module's start routine, the image's entry point, and its one thread.
#include "console/module.h"

#include "console/ctrl.h"
#include "console/display.h"
#include "console/kernel.h"
#include "effects.h"
#include "layer.h"

CONSOLE_MODULE_INFO(static, "Quorrant", 0, 1, 1);

namespace {

[[noreturn]] int EffectsThread(SceSize /*argumentLength*/, void* /*argumentPointer*/) {
  ControllerSample sample;
  sceCtrlPeekBufferPositive(&sample, 1);
  SlideState state = StartSlideState(sample);
  for (;;) {
    // A frame whose buffer the engine still holds draws nothing; the slide goes on all the same.
    const bool drawing = BeginFrameList();
    sceCtrlPeekBufferPositive(&sample, 1);
    const FrameLayers layers = StepSlide(state, sample);
    if (drawing) {
      for (int i = 0; i < layers.count; ++i) {
        DrawEffectLayer(EffectTable[layers.layers[i].effectIndex], layers.layers[i].x);
      }
      FinishFrameList();
    }
    sceDisplayWaitVblankStart();
  }
}

}  // namespace

extern "C" int QuorrantStart(SceSize argumentLength, void* argumentPointer) {
  const SceUID thread = sceKernelCreateThread("effects", EffectsThread, 24, 4096, 0, nullptr);
  if (thread >= 0) sceKernelStartThread(thread, argumentLength, argumentPointer);
  return 0;
}
