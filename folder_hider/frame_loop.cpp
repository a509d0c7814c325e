#include "frame_loop.h"

#include "console/debug_screen.h"
#include "console/display.h"

void StartUp(LoopState& loop, Settings& settings) {
  pspDebugScreenInit();
  loop.overlayShown = 0;
  loop.running = 1;
  for (std::int32_t& digit : loop.code.digits) digit = 0;
  // Taken before the settings, so what is held now is what the first pass compares against.
  sceCtrlPeekBufferPositive(&loop.previous, 1);
  LoadSettings(settings);
}

void RunOverlayPass(LoopState& loop, Settings& settings) {
  DrawOverlay(loop.code, loop.timers);
  EditCode(loop.code, loop.current, loop.previous);
  ConfirmCode(loop.code, loop.timers, settings, loop.current, loop.previous);
}

void RunFramePass(LoopState& loop, Settings& settings) {
  sceCtrlPeekBufferPositive(&loop.current, 1);
  // A file a fault kept from being read is tried again whenever the overlay is about to open; the
  // pass then goes on with whatever settings that read gives.
  if (settings.unknown && loop.overlayShown == 0 &&
      IsNewlyPressed(loop.current, loop.previous, settings.openButton)) {
    LoadSettings(settings);
  }
  bool drawPass = loop.overlayShown == 1;
  if (IsNewlyPressed(loop.current, loop.previous, settings.openButton)) {
    drawPass = loop.overlayShown == 0;
    loop.overlayShown = drawPass ? 1 : 0;
  }
  if (drawPass) {
    RunOverlayPass(loop, settings);
    if (loop.current.buttons & kButtonStart) loop.running = 0;
  }
  sceDisplayWaitVblankStart();
  CountFrame(loop.timers);
  loop.previous = loop.current;
}
