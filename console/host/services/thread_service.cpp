// The thread services beyond creating and starting one: sleep and wakeup, ending, deleting,
// asking and changing.
#include "console/errors.h"
#include "console/kernel.h"
#include "services/kernel_wait.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

// Only a dormant thread counts as not runnable; wakeup and priority change both refuse it.
bool NotRunnable(const GuestThread& thread) { return thread.state == GuestThread::State::Dormant; }

[[noreturn]] void EndCallingThread(const Context& context, const char* service, int status,
                                   bool deleteIt) {
  // The call is reported here because nothing after the throw runs; the reported result is always
  // 0.
  context.machine->Report(service, {status}, 0, true);
  // The loader's start thread goes when its routine ends, however it ends.
  context.thread->deleteWhenEnded = deleteIt || context.thread->startRoutine;
  // ThreadEnd unwinds out of the service and the guest code that called it, so this function never
  // returns to its callers.
  throw ThreadEnd{};
}

}  // namespace

CONSOLE_API int sceKernelSleepThread() {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  GuestThread& self = *context.thread;
  ThreadWait sleep;
  sleep.kind = ThreadWait::Kind::kSleep;
  // Each wakeup banked by sceKernelWakeupThread lets one sleep return at once: with two wakeups
  // sent first, two sleeps pass and the third waits.
  const int result = WaitUntil(context, sleep, nullptr, [&self]() -> std::optional<int> {
    if (self.wakeupCount == 0) return std::nullopt;
    --self.wakeupCount;
    return 0;
  });
  return context.machine->Report("sceKernelSleepThread", std::span<const TraceArgument>(), result,
                                 false);
}

CONSOLE_API int sceKernelWakeupThread(SceUID threadId) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  GuestThread* thread = machine->scheduler().FindForModule(threadId);
  int result = 0;
  if (thread == nullptr) {
    result = kErrorUnknownThread;
  } else if (NotRunnable(*thread)) {
    result = kErrorDormant;
  } else if (thread->state == GuestThread::State::Waiting &&
             thread->wait.kind == ThreadWait::Kind::kSleep) {
    machine->scheduler().Release(*thread, 0);
  } else {
    ++thread->wakeupCount;
  }
  return machine->Report("sceKernelWakeupThread", {static_cast<std::uint32_t>(threadId)}, result,
                         true);
}

CONSOLE_API int sceKernelExitThread(int status) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  // The thread is checked first because EndCallingThread writes to it; once it is found, no value
  // comes back.
  EndCallingThread(context, "sceKernelExitThread", status, false);
}

CONSOLE_API int sceKernelExitDeleteThread(int status) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  // Same as sceKernelExitThread, except that the thread is marked to be deleted once it has ended.
  EndCallingThread(context, "sceKernelExitDeleteThread", status, true);
}

CONSOLE_API int sceKernelDeleteThread(SceUID threadId) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  Scheduler& scheduler = machine->scheduler();
  // When the thread is found, the result is whatever the scheduler's Delete returns.
  const int result = scheduler.FindForModule(threadId) == nullptr ? kErrorUnknownThread
                                                                  : scheduler.Delete(threadId);
  return machine->Report("sceKernelDeleteThread", {static_cast<std::uint32_t>(threadId)}, result,
                         true);
}

CONSOLE_API SceUID sceKernelGetThreadId() {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  // Without a calling thread, the no-context error is returned as the id.
  const SceUID id = context.thread != nullptr ? context.thread->id : kErrorKernelNoContext;
  return context.machine->Report("sceKernelGetThreadId", std::span<const TraceArgument>(), id,
                                 false);
}

CONSOLE_API int sceKernelChangeThreadPriority(SceUID threadId, int priority) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  // Id 0 names the calling thread.
  GuestThread* thread =
      threadId == 0 ? context.thread : context.machine->scheduler().FindForModule(threadId);
  int result = 0;
  // The range is checked before the thread, so a bad priority on an unknown id reports the
  // priority error.
  if (priority < Scheduler::kHighestUserPriority || priority > Scheduler::kLowestUserPriority) {
    result = kErrorIllegalPriority;
  } else if (thread == nullptr) {
    result = kErrorUnknownThread;
  } else if (NotRunnable(*thread)) {
    result = kErrorDormant;
  } else {
    thread->priority = priority;
    // The scheduler is told after the field changes, so it works from the new priority.
    context.machine->scheduler().PriorityChanged(*thread);
  }
  return context.machine->Report("sceKernelChangeThreadPriority",
                                 {static_cast<std::uint32_t>(threadId), priority}, result, true);
}

CONSOLE_API int sceKernelDelayThreadCB(SceUInt microseconds) {
  return DelayCallingThread("sceKernelDelayThreadCB", microseconds);
}

namespace {

void SleepThread(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelSleepThread()));
}

void WakeupThread(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelWakeupThread(call.Int(0))));
}

void ExitThread(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelExitThread(call.Int(0))));
}

void ExitDeleteThread(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelExitDeleteThread(call.Int(0))));
}

void DeleteThread(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelDeleteThread(call.Int(0))));
}

void GetThreadId(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelGetThreadId()));
}

void ChangeThreadPriority(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelChangeThreadPriority(call.Int(0), call.Int(1))));
}

void DelayThreadCB(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelDelayThreadCB(call.Word(0))));
}

}  // namespace

namespace host {

std::span<const ServiceRow> ThreadServices() {
  // Every row sits under ThreadManForUser and binds a service name to its guest wrapper.
  static constexpr ServiceRow kRows[] = {
      {"ThreadManForUser", "sceKernelSleepThread", SleepThread},
      {"ThreadManForUser", "sceKernelWakeupThread", WakeupThread},
      {"ThreadManForUser", "sceKernelExitThread", ExitThread},
      {"ThreadManForUser", "sceKernelExitDeleteThread", ExitDeleteThread},
      {"ThreadManForUser", "sceKernelDeleteThread", DeleteThread},
      {"ThreadManForUser", "sceKernelGetThreadId", GetThreadId},
      {"ThreadManForUser", "sceKernelChangeThreadPriority", ChangeThreadPriority},
      {"ThreadManForUser", "sceKernelDelayThreadCB", DelayThreadCB},
  };
  return kRows;
}

}  // namespace host
