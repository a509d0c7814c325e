/*
 * These are the controller services, called directly by native modules and, through the GuestCall
 * wrappers listed in CtrlServices, by console modules. Each wrapper checks a console module's
 * pointer arguments and maps them to host memory before calling the same service, so the argument
 * rules are kept in one place. A buffer read copies the machine's current sample into every slot
 * and charges cycles per sample. A latch read returns the machine's latch counts and may clear
 * them. Once a service has a machine, it returns through Report with its name and arguments.
 */
#include <utility>

#include "console/ctrl.h"
#include "console/errors.h"
#include "services/guest_record.h"
#include "services/kernel_wait.h"
#include "services/service_costs.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

// Counts from 1 to kMostControllerSamples are accepted; zero and negative counts are refused.
bool CountRefused(int count) { return count < 1 || count > kMostControllerSamples; }

// Every slot gets the same single sample, and the work charged grows with the count, so 4 samples
// cost four times kCyclesPerSample.
void FillSamples(Machine& machine, ControllerSample* samples, int count) {
  const ControllerSample sample = machine.Sample();
  for (int i = 0; i < count; ++i) samples[i] = sample;
  machine.ChargeWork(static_cast<std::uint64_t>(count) * kCyclesPerSample);
}

}  // namespace

// This does not wait: it fills the buffer from the sample held now and returns the count.
CONSOLE_API int sceCtrlPeekBufferPositive(ControllerSample* samples, int count) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (samples == nullptr || CountRefused(count)) {
    return machine->Report("sceCtrlPeekBufferPositive", {count}, kErrorIllegalArgument, false);
  }
  FillSamples(*machine, samples, count);
  return machine->Report("sceCtrlPeekBufferPositive", {count}, count, false);
}

CONSOLE_API int sceCtrlReadBufferPositive(ControllerSample* samples, int count) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  Machine& machine = *context.machine;
  if (samples == nullptr || CountRefused(count)) {
    return machine.Report("sceCtrlReadBufferPositive", {count}, kErrorIllegalArgument, false);
  }
  // A sample is taken at each vertical blank: the read waits for the next one.
  ThreadWait wait = OneVblank();
  wait.kind = ThreadWait::Kind::kSample;
  // The wait's condition never yields a value, so the call ends only when the one-vertical-blank
  // wait itself is over.
  const int result = WaitUntil(context, wait, nullptr, [] { return std::nullopt; });
  // While WaitingToCollect holds, 0 is returned and the buffer is left untouched.
  if (WaitingToCollect(context)) return 0;
  FillSamples(machine, samples, count);
  // A negative wait result is passed on even though the buffer has already been filled; otherwise
  // the count is returned.
  return machine.Report("sceCtrlReadBufferPositive", {count}, result < 0 ? result : count, false);
}

namespace {

// The record gets made, broken and previous, with the fourth field being the bitwise complement of
// previous. The return value is the sample count taken before any reset. A reset clears made,
// broken and the count, but keeps previous.
int Latch(const char* service, SceCtrlLatch* latch, bool reset) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const std::span<const TraceArgument> none;
  if (latch == nullptr) return machine->Report(service, none, kErrorIllegalArgument, false);
  ControllerLatch& held = machine->latch();
  *latch = {held.made, held.broken, held.previous, ~held.previous};
  const int samples = held.samples;
  if (reset) {
    held.made = 0;
    held.broken = 0;
    held.samples = 0;
  }
  return machine->Report(service, none, samples, reset);
}

}  // namespace

CONSOLE_API int sceCtrlPeekLatch(SceCtrlLatch* latch) {
  return Latch("sceCtrlPeekLatch", latch, false);
}

CONSOLE_API int sceCtrlReadLatch(SceCtrlLatch* latch) {
  return Latch("sceCtrlReadLatch", latch, true);
}

CONSOLE_API int sceCtrlSetSamplingCycle(int cycle) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // The console takes 0 (once per vertical blank) or 5555 to 20000 microseconds.
  if (cycle != 0 && (cycle < 5555 || cycle > 20000)) {
    return machine->Report("sceCtrlSetSamplingCycle", {cycle}, kErrorInvalid, false);
  }
  // The previous cycle is returned, so a caller can put it back later.
  const int previous = std::exchange(machine->controller().samplingCycle, cycle);
  return machine->Report("sceCtrlSetSamplingCycle", {cycle}, previous, true);
}

CONSOLE_API int sceCtrlSetSamplingMode(int mode) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (mode != kCtrlModeDigital && mode != kCtrlModeAnalog) {
    return machine->Report("sceCtrlSetSamplingMode", {mode}, kErrorInvalid, false);
  }
  // As with the cycle, the mode being replaced is the return value.
  const int previous = std::exchange(machine->controller().samplingMode, mode);
  return machine->Report("sceCtrlSetSamplingMode", {mode}, previous, true);
}

namespace {

// The module's buffer for `count` samples (null for a count refused, or a null pointer, which the
// service refuses as it does a native module's); `bad` when it is not all mapped or not on a word,
// where the console's kernel could not store the samples' words.
ControllerSample* SampleBuffer(GuestCall& call, bool& bad) {
  // A refused count or a null address returns null with bad left false, so the service itself
  // answers with kErrorIllegalArgument. An address that is not a multiple of 4, such as one ending
  // in 2, sets bad.
  const int count = call.Int(1);
  if (CountRefused(count) || call.Word(0) == 0) return nullptr;
  if (call.Word(0) % 4 != 0) {
    bad = true;
    return nullptr;
  }
  // All count × sizeof(ControllerSample) bytes must be mapped, and otherwise Output gives null and
  // the call fails as a bad address.
  auto* samples = static_cast<ControllerSample*>(
      call.Output(0, static_cast<std::uint32_t>(count) * sizeof(ControllerSample)));
  bad = samples == nullptr;
  return samples;
}

void PeekBufferPositive(GuestCall& call) {
  bool bad = false;
  ControllerSample* samples = SampleBuffer(call, bad);
  if (bad) return call.FailBadAddress(2);
  call.Return(sceCtrlPeekBufferPositive(samples, call.Int(1)));
}

void ReadBufferPositive(GuestCall& call) {
  bool bad = false;
  ControllerSample* samples = SampleBuffer(call, bad);
  if (bad) return call.FailBadAddress(2);
  call.Return(static_cast<std::uint32_t>(sceCtrlReadBufferPositive(samples, call.Int(1))));
}

void PeekLatch(GuestCall& call) {
  // The record is taken from argument word 0, and bad() makes the call fail before the service
  // touches it.
  GuestRecord<SceCtrlLatch> latch(call, 0);
  if (latch.bad()) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceCtrlPeekLatch(latch.get())));
}

void ReadLatch(GuestCall& call) {
  GuestRecord<SceCtrlLatch> latch(call, 0);
  if (latch.bad()) return call.FailBadAddress(1);
  call.Return(static_cast<std::uint32_t>(sceCtrlReadLatch(latch.get())));
}

// Plain integer arguments need no address checks.
void SetSamplingCycle(GuestCall& call) { call.Return(sceCtrlSetSamplingCycle(call.Int(0))); }

void SetSamplingMode(GuestCall& call) { call.Return(sceCtrlSetSamplingMode(call.Int(0))); }

}  // namespace

namespace host {

// The table is static, so the span stays valid for the whole program.
std::span<const ServiceRow> CtrlServices() {
  static constexpr ServiceRow kRows[] = {
      {"sceCtrl", "sceCtrlPeekBufferPositive", PeekBufferPositive},
      {"sceCtrl", "sceCtrlSetSamplingCycle", SetSamplingCycle},
      {"sceCtrl", "sceCtrlSetSamplingMode", SetSamplingMode},
      {"sceCtrl", "sceCtrlReadBufferPositive", ReadBufferPositive},
      {"sceCtrl", "sceCtrlPeekLatch", PeekLatch},
      {"sceCtrl", "sceCtrlReadLatch", ReadLatch},
  };
  return kRows;
}

}  // namespace host
