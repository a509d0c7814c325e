// The code-entry overlay: the banner, the four dialled digits and the status messages.
#pragma once

#include <cstdint>

#include "console/ctrl.h"
#include "settings.h"

struct CodeEntry {
  std::int32_t digits[4] = {0, 0, 0, 0};  // thousands first
  std::int32_t cursor = 1;                // 1 selects the thousands digit, 4 the units
};

// A message is drawn while its timer is below this; it starts there, so nothing shows at first.
inline constexpr std::int32_t kMessageTimerIdle = 181;

struct MessageTimer {
  std::int32_t frames = kMessageTimerIdle;
};

struct MessageTimers {
  MessageTimer hidden;
  MessageTimer unhidden;
  MessageTimer wrongCode;
};

inline constexpr std::uint32_t kColourBlack = 0;
inline constexpr std::uint32_t kColourCursor = 0xFF0000;
inline constexpr std::uint32_t kColourHidden = 0x8000;
inline constexpr std::uint32_t kColourRed = 0xFF;

// One frame later; a timer that has run out stays at the idle value instead of growing.
void CountFrame(MessageTimer& timer);
void CountFrame(MessageTimers& timers);
bool IsShown(const MessageTimer& timer);

void DrawOverlay(const CodeEntry& code, const MessageTimers& timers);
void EditCode(CodeEntry& code, const ControllerSample& current, const ControllerSample& previous);
void ConfirmCode(CodeEntry& code, MessageTimers& timers, Settings& settings,
                 const ControllerSample& current, const ControllerSample& previous);
