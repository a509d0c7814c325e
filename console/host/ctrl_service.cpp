/*
 * Answers a controller peek by copying the machine's one current sample into each of the count
 * slots, or returns an error code when there is no calling machine or the arguments are bad.
 */
#include "console/ctrl.h"
#include "console/errors.h"
#include "services_common.h"

using namespace host;

CONSOLE_API int sceCtrlPeekBufferPositive(ControllerSample* samples, int count) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (samples == nullptr || count < 1) {
    return machine->Report("sceCtrlPeekBufferPositive", {count}, kErrorIllegalArgument, false);
  }
  const ControllerSample sample = machine->Sample();
  for (int i = 0; i < count; ++i) samples[i] = sample;
  return count;
}
