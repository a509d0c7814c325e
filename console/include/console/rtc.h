// The real-time clock: ticks of one microsecond since 0001-01-01 00:00:00, and the date.
#pragma once

#include "console/types.h"

struct ScePspDateTime {
  std::uint16_t year;
  std::uint16_t month;
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t microsecond;
};
static_assert(sizeof(ScePspDateTime) == 16);

// Stores the clock's ticks; returns 0, 0x800200D3 for a null pointer.
CONSOLE_API int sceRtcGetCurrentTick(std::uint64_t* tick);
// Stores the clock's date and time; the host console's local time is its universal time. Returns
// 0, 0x800200D3 for a null pointer.
CONSOLE_API int sceRtcGetCurrentClockLocalTime(ScePspDateTime* time);
