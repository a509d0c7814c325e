/*
 * Provides the blocking waits shared by native and console modules. WaitUntil first runs the
 * service's attempt. If that would block, it turns an optional timeout into a deadline in console
 * cycles and blocks the thread through the scheduler. A thread on the MIPS core returns at once
 * and makes the call again when woken. On that repeat, the matching ended wait is found and
 * Collect hands back its result. DelayCallingThread blocks on the clock alone, or yields for zero.
 */
#include "services/kernel_wait.h"

#include "console/errors.h"
#include "machine/machine.h"

namespace host {

namespace {

int Collect(GuestThread& self, SceUInt* timeout, SceUInt* outBits) {
  const ThreadWait wait = self.wait;
  // The wait is cleared as it is collected, so the next call on the same object starts a new wait.
  self.wait = {};
  // A wait that ended without a result counts as a timeout.
  const int result = wait.result.value_or(kErrorWaitTimeout);
  if (timeout != nullptr) *timeout = wait.left;
  if (outBits != nullptr && result == 0 && wait.kind == ThreadWait::Kind::kEventFlag) {
    *outBits = wait.outBits;
  }
  return result;
}

}  // namespace

int WaitUntil(const Context& context, ThreadWait wait, SceUInt* timeout, const WaitAttempt& attempt,
              SceUInt* outBits) {
  GuestThread* self = context.thread;
  Machine& machine = *context.machine;
  // A console module's call made again once its wait ended: the same wait, on the same object.
  if (self != nullptr && self->wait.kind == wait.kind && self->wait.object == wait.object &&
      self->wait.result) {
    return Collect(*self, timeout, outBits);
  }
  if (const std::optional<int> result = attempt()) return *result;
  if (self == nullptr) return kErrorCannotWait;
  if (timeout != nullptr) {
    // A zero timeout never blocks: once the attempt has failed, it ends the call as a timeout.
    if (*timeout == 0) return kErrorWaitTimeout;
    // A 100-microsecond timeout puts the deadline 100 × kCyclesPerMicrosecond cycles after now.
    wait.deadline = machine.Now() + std::uint64_t{*timeout} * Machine::kCyclesPerMicrosecond;
  }
  machine.scheduler().Block(*self, wait);
  if (self->OnMipsCore()) {
    machine.RepeatCallWhenWoken();
    // This 0 is not the result. The module collects the real one on the repeated call.
    return 0;
  }
  // A thread not on the MIPS core collects straight after Block returns.
  return Collect(*self, timeout, outBits);
}

bool WaitingToCollect(const Context& context) {
  return context.thread != nullptr && context.thread->OnMipsCore() &&
         context.thread->state == GuestThread::State::Waiting;
}

int DelayCallingThread(const char* service, SceUInt microseconds) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  Machine& machine = *context.machine;
  if (microseconds == 0) {
    // A zero delay only yields and sets no deadline.
    machine.scheduler().Yield(*context.thread);
  } else {
    ThreadWait wait;
    wait.kind = ThreadWait::Kind::kDelay;
    wait.deadline = machine.Now() + std::uint64_t{microseconds} * Machine::kCyclesPerMicrosecond;
    machine.scheduler().Block(*context.thread, wait);
  }
  return machine.Report(service, {static_cast<int>(microseconds)}, 0, false);
}

}  // namespace host
