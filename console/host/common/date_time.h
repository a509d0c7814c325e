// A moment as the console's date record holds it.
#pragma once

#include <cstdint>

#include "console/rtc.h"

namespace host {

// The Gregorian date and time of `microseconds` since 1970-01-01 00:00:00.
ScePspDateTime DateTimeOf(std::int64_t microseconds);

}  // namespace host
