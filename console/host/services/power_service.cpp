// The battery and the charger, as the run set them.
#include "console/errors.h"
#include "console/power.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

// The percentage is returned exactly as the machine's power state holds it, and traced with no
// arguments.
CONSOLE_API int scePowerGetBatteryLifePercent() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("scePowerGetBatteryLifePercent", std::span<const TraceArgument>(),
                         machine->power().batteryPercent, false);
}

CONSOLE_API int scePowerIsBatteryCharging() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const PowerState& power = machine->power();
  // Charging is derived rather than stored: it needs external power and a battery below 100.
  // Online at 73 gives 1, online at 100 gives 0, and offline at 50 gives 0.
  return machine->Report("scePowerIsBatteryCharging", std::span<const TraceArgument>(),
                         power.online && power.batteryPercent < 100 ? 1 : 0, false);
}

CONSOLE_API int scePowerIsPowerOnline() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  return machine->Report("scePowerIsPowerOnline", std::span<const TraceArgument>(),
                         machine->power().online ? 1 : 0, false);
}

namespace {

void GetBatteryLifePercent(GuestCall& call) {
  // These services read no registers. An error code reaches the module as its 32-bit pattern.
  call.Return(static_cast<std::uint32_t>(scePowerGetBatteryLifePercent()));
}

void IsBatteryCharging(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(scePowerIsBatteryCharging()));
}

void IsPowerOnline(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(scePowerIsPowerOnline()));
}

}  // namespace

namespace host {

std::span<const ServiceRow> PowerServices() {
  // All three rows belong to the scePower library.
  static constexpr ServiceRow kRows[] = {
      {"scePower", "scePowerGetBatteryLifePercent", GetBatteryLifePercent},
      {"scePower", "scePowerIsBatteryCharging", IsBatteryCharging},
      {"scePower", "scePowerIsPowerOnline", IsPowerOnline},
  };
  return kRows;
}

}  // namespace host
