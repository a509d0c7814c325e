// The plug-in's start-up and its frame loop, one pass per displayed frame.
#pragma once

#include <cstdint>

#include "console/ctrl.h"
#include "overlay.h"
#include "settings.h"

struct LoopState {
  std::int32_t running = 1;
  std::int32_t overlayShown = 0;
  ControllerSample current{};
  ControllerSample previous{};
  CodeEntry code;
  MessageTimers timers;
};

// Takes over the display, sets the loop state, reads the first sample and loads the settings.
void StartUp(LoopState& loop, Settings& settings);
// Draws the overlay, lets the directions edit the code and checks the code, in that order.
void RunOverlayPass(LoopState& loop, Settings& settings);
// One pass: sample, open button (reading unknown settings again first), overlay, Start test,
// vertical-blank wait, timers.
void RunFramePass(LoopState& loop, Settings& settings);
