// The battery and the charger.
#pragma once

#include "console/types.h"

// The battery's charge, 0 to 100.
CONSOLE_API int scePowerGetBatteryLifePercent();
// 1 while the battery charges (on the charger and not full), else 0.
CONSOLE_API int scePowerIsBatteryCharging();
// 1 while the charger is plugged in, else 0.
CONSOLE_API int scePowerIsPowerOnline();
