// Controller: the sample record, the button bits and the poll service.
#pragma once

#include "console/types.h"

using ButtonSet = std::uint32_t;

inline constexpr ButtonSet kButtonSelect = 0x0001;
inline constexpr ButtonSet kButtonStart = 0x0008;
inline constexpr ButtonSet kButtonUp = 0x0010;
inline constexpr ButtonSet kButtonRight = 0x0020;
inline constexpr ButtonSet kButtonDown = 0x0040;
inline constexpr ButtonSet kButtonLeft = 0x0080;
inline constexpr ButtonSet kButtonL = 0x0100;
inline constexpr ButtonSet kButtonR = 0x0200;
inline constexpr ButtonSet kButtonTriangle = 0x1000;
inline constexpr ButtonSet kButtonCircle = 0x2000;
inline constexpr ButtonSet kButtonCross = 0x4000;
inline constexpr ButtonSet kButtonSquare = 0x8000;

struct ControllerSample {
  std::uint32_t timeStamp;
  ButtonSet buttons;
  std::uint8_t analogX;
  std::uint8_t analogY;
  std::uint8_t reserved[6];
};
static_assert(sizeof(ControllerSample) == 16);

inline constexpr int kCtrlModeDigital = 0;
inline constexpr int kCtrlModeAnalog = 1;

// Sets the sampling cycle in microseconds (0: once per vertical blank); returns the previous one.
CONSOLE_API int sceCtrlSetSamplingCycle(int cycle);
// Sets digital or analogue sampling; returns the previous mode.
CONSOLE_API int sceCtrlSetSamplingMode(int mode);
// Fills `count` samples with the current state at once, without waiting; returns the count, or
// kErrorIllegalArgument for a count under 1 or over 64 (the samples the console keeps) and
// kErrorIllegalAddress for a bad pointer.
CONSOLE_API int sceCtrlPeekBufferPositive(ControllerSample* samples, int count);

// Waits for the next vertical blank's sample, then fills `count` samples with it; returns the
// count, 0x800200D2 for no samples or more than 64, 0x80020001 outside a thread.
CONSOLE_API int sceCtrlReadBufferPositive(ControllerSample* samples, int count);

// What the controller latched since the latch was last read: buttons pressed at some sample
// (made), released at some sample (broken), held now (pressed) and not held now (released).
struct SceCtrlLatch {
  ButtonSet made;
  ButtonSet broken;
  ButtonSet pressed;
  ButtonSet released;
};
static_assert(sizeof(SceCtrlLatch) == 16);

// Fills the latch without resetting it; returns the samples latched since it was last read,
// 0x800200D2 for a null latch.
CONSOLE_API int sceCtrlPeekLatch(SceCtrlLatch* latch);
// As sceCtrlPeekLatch, then starts the latch afresh.
CONSOLE_API int sceCtrlReadLatch(SceCtrlLatch* latch);

// A button set counts as newly pressed when its held bits are non-empty and differ from the
// bits held in the previous frame, so a held button acts once.
inline bool IsNewlyPressed(const ControllerSample& current, const ControllerSample& previous,
                           ButtonSet mask) {
  const ButtonSet now = current.buttons & mask;
  return now != 0 && now != (previous.buttons & mask);
}
