#include "services/kernel_wait.h"

#include <algorithm>

#include "console/errors.h"
#include "machine/machine.h"

namespace host {

namespace {

int FramesCovering(SceUInt microseconds) {
  return static_cast<int>((std::uint64_t{microseconds} + Machine::kFrameMicroseconds - 1) /
                          Machine::kFrameMicroseconds);
}

// What is left of the caller's timeout after the frames waited so far.
SceUInt Remaining(SceUInt timeout, int framesWaited) {
  const std::uint64_t spent =
      std::uint64_t{static_cast<std::uint32_t>(framesWaited)} * Machine::kFrameMicroseconds;
  return spent >= timeout ? 0 : static_cast<SceUInt>(timeout - spent);
}

}  // namespace

int WaitUntil(const Context& context, SceUID object, SceUInt* timeout, const WaitAttempt& attempt) {
  GuestThread* self = context.thread;
  Machine& machine = *context.machine;
  if (self != nullptr && !self->wait.active) {
    self->wait = ObjectWait{
        true,  object, timeout != nullptr ? FramesCovering(*timeout) : -1, machine.Frame(),
        false, false};
  }
  for (;;) {
    std::optional<int> result;
    if (self != nullptr && self->wait.deleted) {
      result = kErrorWaitDeleted;
    } else {
      result = attempt();
    }
    if (!result && self == nullptr) result = kErrorCannotWait;
    if (!result && (self->wait.timedOut || self->wait.framesLeft == 0)) result = kErrorWaitTimeout;
    if (result) {
      if (self != nullptr) {
        if (timeout != nullptr) {
          *timeout = *result == kErrorWaitTimeout
                         ? 0
                         : Remaining(*timeout, machine.Frame() - self->wait.startFrame);
        }
        self->wait = ObjectWait{};
      }
      return *result;
    }
    machine.scheduler().WaitObject(*self);
    if (self->OnMipsCore()) {
      machine.RepeatCallWhenWoken();
      return 0;
    }
  }
}

int DelayCallingThread(const char* service, SceUInt microseconds) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  context.machine->scheduler().WaitVblank(*context.thread,
                                          std::max(FramesCovering(microseconds), 1));
  return context.machine->Report(service, {static_cast<int>(microseconds)}, 0, false);
}

}  // namespace host
