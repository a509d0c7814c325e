#include <utility>

#include "console/ctrl.h"
#include "console/errors.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

CONSOLE_API int sceCtrlPeekBufferPositive(ControllerSample* samples, int count) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (samples == nullptr || count < 1) {
    return machine->Report("sceCtrlPeekBufferPositive", {count}, kErrorIllegalArgument, false);
  }
  const ControllerSample sample = machine->Sample();
  for (int i = 0; i < count; ++i) samples[i] = sample;
  return machine->Report("sceCtrlPeekBufferPositive", {count}, count, false);
}

CONSOLE_API int sceCtrlSetSamplingCycle(int cycle) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // The console takes 0 (once per vertical blank) or 5555 to 20000 microseconds.
  if (cycle != 0 && (cycle < 5555 || cycle > 20000)) {
    return machine->Report("sceCtrlSetSamplingCycle", {cycle}, kErrorInvalid, false);
  }
  const int previous = std::exchange(machine->controller().samplingCycle, cycle);
  return machine->Report("sceCtrlSetSamplingCycle", {cycle}, previous, true);
}

CONSOLE_API int sceCtrlSetSamplingMode(int mode) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (mode != kCtrlModeDigital && mode != kCtrlModeAnalog) {
    return machine->Report("sceCtrlSetSamplingMode", {mode}, kErrorInvalid, false);
  }
  const int previous = std::exchange(machine->controller().samplingMode, mode);
  return machine->Report("sceCtrlSetSamplingMode", {mode}, previous, true);
}

namespace {

void PeekBufferPositive(GuestCall& call) {
  const int count = call.Int(1);
  ControllerSample* samples = nullptr;
  if (count >= 1) {
    const std::uint64_t size = std::uint64_t{static_cast<std::uint32_t>(count)} * sizeof *samples;
    samples = size <= 0xFFFFFFFF
                  ? static_cast<ControllerSample*>(call.Output(0, static_cast<std::uint32_t>(size)))
                  : nullptr;
    if (samples == nullptr) return call.FailBadAddress(2);
  }
  call.Return(sceCtrlPeekBufferPositive(samples, count));
}

void SetSamplingCycle(GuestCall& call) { call.Return(sceCtrlSetSamplingCycle(call.Int(0))); }

void SetSamplingMode(GuestCall& call) { call.Return(sceCtrlSetSamplingMode(call.Int(0))); }

}  // namespace

namespace host {

std::span<const ServiceRow> CtrlServices() {
  static constexpr ServiceRow kRows[] = {
      {"sceCtrl", "sceCtrlPeekBufferPositive", PeekBufferPositive},
      {"sceCtrl", "sceCtrlSetSamplingCycle", SetSamplingCycle},
      {"sceCtrl", "sceCtrlSetSamplingMode", SetSamplingMode},
  };
  return kRows;
}

}  // namespace host
