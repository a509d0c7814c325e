// The system time and the clock, both read from the console clock: deterministic, whatever the
// host's own clock says.
#include "common/date_time.h"
#include "console/errors.h"
#include "console/kernel.h"
#include "console/rtc.h"
#include "services/guest_record.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;
// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr std::uint64_t kDaysBefore1970 = 719'162;

}  // namespace

CONSOLE_API SceUInt sceKernelGetSystemTimeLow() {
  Machine* machine = CallingMachine();
  // An unsigned result cannot carry an error, so 0 is returned when there is no machine.
  if (machine == nullptr) return 0;
  // Keeps only the low 32 bits of the system time; the Wide form returns all 64.
  const auto time = static_cast<SceUInt>(machine->SystemTime());
  machine->Report("sceKernelGetSystemTimeLow", std::span<const TraceArgument>(),
                  static_cast<int>(time), false);
  return time;
}

CONSOLE_API std::int64_t sceKernelGetSystemTimeWide() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const auto time = static_cast<std::int64_t>(machine->SystemTime());
  machine->Report("sceKernelGetSystemTimeWide", std::span<const TraceArgument>(),
                  static_cast<int>(time), false);
  return time;
}

CONSOLE_API std::int32_t sceKernelLibcTime(std::int32_t* seconds) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // Whole seconds, truncated: 1'500'000 microseconds gives 1.
  const auto now = static_cast<std::int32_t>(machine->ClockMicroseconds() /
                                             static_cast<std::int64_t>(kMicrosecondsPerSecond));
  // A null pointer only skips the store; the seconds are still returned.
  if (seconds != nullptr) *seconds = now;
  return machine->Report("sceKernelLibcTime", std::span<const TraceArgument>(), now, false);
}

CONSOLE_API int sceRtcGetCurrentTick(std::uint64_t* tick) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  int result = kErrorIllegalAddress;
  if (tick != nullptr) {
    *tick = kDaysBefore1970 * 86'400 * kMicrosecondsPerSecond +
            static_cast<std::uint64_t>(machine->ClockMicroseconds());
    result = 0;
  }
  return machine->Report("sceRtcGetCurrentTick", std::span<const TraceArgument>(), result, false);
}

CONSOLE_API int sceRtcGetCurrentClockLocalTime(ScePspDateTime* time) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  int result = kErrorIllegalAddress;
  if (time != nullptr) {
    *time = DateTimeOf(machine->ClockMicroseconds());
    result = 0;
  }
  return machine->Report("sceRtcGetCurrentClockLocalTime", std::span<const TraceArgument>(), result,
                         false);
}

namespace {

void GetSystemTimeLow(GuestCall& call) { call.Return(sceKernelGetSystemTimeLow()); }

void GetSystemTimeWide(GuestCall& call) {
  // The 64-bit time goes back through Return64 so the guest gets both halves.
  call.Return64(static_cast<std::uint64_t>(sceKernelGetSystemTimeWide()));
}

void LibcTime(GuestCall& call) {
  // A seconds pointer the guest cannot address fails the call before the service runs.
  GuestRecord<std::int32_t> seconds(call, 0);
  if (seconds.bad()) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceKernelLibcTime(seconds.get())));
}

void GetCurrentTick(GuestCall& call) {
  GuestRecord<std::uint64_t> tick(call, 0);
  if (tick.bad()) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceRtcGetCurrentTick(tick.get())));
}

void GetCurrentClockLocalTime(GuestCall& call) {
  GuestRecord<ScePspDateTime> time(call, 0);
  if (time.bad()) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceRtcGetCurrentClockLocalTime(time.get())));
}

}  // namespace

namespace host {

std::span<const ServiceRow> TimeServices() {
  // The rows span three guest modules, though every service reads the same machine clocks.
  static constexpr ServiceRow kRows[] = {
      {"ThreadManForUser", "sceKernelGetSystemTimeLow", GetSystemTimeLow},
      {"ThreadManForUser", "sceKernelGetSystemTimeWide", GetSystemTimeWide},
      {"UtilsForUser", "sceKernelLibcTime", LibcTime},
      {"sceRtc", "sceRtcGetCurrentTick", GetCurrentTick},
      {"sceRtc", "sceRtcGetCurrentClockLocalTime", GetCurrentClockLocalTime},
  };
  return kRows;
}

}  // namespace host
