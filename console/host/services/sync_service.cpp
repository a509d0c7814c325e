// Semaphores and event flags: made, deleted, waited on, polled and changed by the threads of
// every module, and gone with the module that made them.
#include "console/errors.h"
#include "console/kernel.h"
#include "services/guest_record.h"
#include "services/kernel_wait.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

using Kind = KernelObject::Kind;

// Mode bits a wait or poll accepts; CheckedWaitMode rejects any bit outside these.
constexpr int kKnownWaitModes = kEventWaitOr | kEventWaitClearAll | kEventWaitClear;

// Makes the object when `error` is 0, `fill` setting what it holds; traces `shown`.
SceUID Create(const char* service, Kind kind, const char* name,
              std::span<const TraceArgument> shown, int error,
              const std::function<void(KernelObject&)>& fill) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  KernelObjects& objects = context.machine->kernelObjects();
  // A null name fails as an illegal address before `error` is looked at, so the name check wins
  // over a bad count.
  int result = name == nullptr ? kErrorIllegalAddress : error;
  if (result == 0) {
    // Add's result is both the new id and what gets reported; `fill` runs only when Find turns
    // that result into an object of this kind, so a failed Add is reported with nothing filled.
    result = objects.Add(kind, name, context.module);
    if (KernelObject* made = objects.Find(result, kind)) fill(*made);
  }
  // The value Report returns goes back to the caller: the new id, or the error.
  return context.machine->Report(service, shown, result, true);
}

int Delete(const char* service, Kind kind, SceUID id, int unknown) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // `unknown` is the kind's own not-found error, returned when the id is absent or names an object
  // of another kind.
  int result = unknown;
  if (machine->kernelObjects().Find(id, kind) != nullptr) {
    // The object leaves the table first, and only then is the scheduler told, by id, that it is
    // gone.
    machine->kernelObjects().Remove(id);
    machine->scheduler().ObjectDeleted(id);
    result = 0;
  }
  return machine->Report(service, {static_cast<std::uint32_t>(id)}, result, true);
}

// Threads of a priority-ordered object (attribute 0x100) are served by priority, others in the
// order they began to wait.
constexpr SceUInt kPriorityOrder = 0x100;

// Takes `count` from the semaphore when it holds that many; nothing when it must wait.
std::optional<int> TakeSema(Machine& machine, SceUID id, int count) {
  KernelObject* object = machine.kernelObjects().Find(id, Kind::kSemaphore);
  if (object == nullptr) return kErrorUnknownSema;
  Semaphore& sema = object->semaphore;
  // The count is judged against maxCount before availability, so a request that could never be met
  // fails at once instead of waiting: with maxCount 5, asking 6 gives the illegal-count error,
  // while asking 4 with 3 held gives nothing.
  if (count < 1 || count > sema.maxCount) return kErrorIllegalCount;
  if (sema.count < count) return std::nullopt;
  sema.count -= count;
  return 0;
}

int CheckedWaitMode(SceUInt bits, int mode) {
  // Unknown mode bits are refused, and so are the two clear modes together, since they ask for
  // different clears; a zero `bits` is refused only after the mode passes, so a bad mode with zero
  // bits reports the mode error.
  if ((mode & ~kKnownWaitModes) != 0 ||
      (mode & (kEventWaitClearAll | kEventWaitClear)) == (kEventWaitClearAll | kEventWaitClear)) {
    return kErrorIllegalMode;
  }
  return bits == 0 ? kErrorEventFlagIllegalPattern : 0;
}

bool Met(SceUInt pattern, SceUInt bits, int mode) {
  // OR mode needs any waited bit set, AND mode needs all of them: pattern 0b0110 with bits 0b0011
  // meets OR through bit 1 but not AND, since bit 0 is clear.
  return (mode & kEventWaitOr) != 0 ? (pattern & bits) != 0 : (pattern & bits) == bits;
}

void Clear(EventFlag& flag, SceUInt bits, int mode) {
  // ClearAll empties the whole pattern, while Clear drops only the waited bits; CheckedWaitMode
  // keeps both from being asked at once.
  if ((mode & kEventWaitClearAll) != 0) flag.pattern = 0;
  if ((mode & kEventWaitClear) != 0) flag.pattern &= ~bits;
}

// Matches the flag's bits against `mode`, clearing as it asks; nothing when they do not match.
std::optional<int> MatchFlag(Machine& machine, SceUID id, SceUInt bits, int mode,
                             SceUInt* outBits) {
  KernelObject* object = machine.kernelObjects().Find(id, Kind::kEventFlag);
  if (object == nullptr) return kErrorUnknownEventFlag;
  // The id is checked before the mode, so an unknown flag reports that error whatever mode is
  // given.
  if (const int error = CheckedWaitMode(bits, mode)) return error;
  EventFlag& flag = object->eventFlag;
  if (!Met(flag.pattern, bits, mode)) return std::nullopt;
  // The caller sees the pattern as it was when matched, before any clear.
  if (outBits != nullptr) *outBits = flag.pattern;
  Clear(flag, bits, mode);
  return 0;
}

}  // namespace

CONSOLE_API SceUID sceKernelCreateSema(const char* name, SceUInt attributes, int initialCount,
                                       int maxCount, SceKernelSemaOptParam* /*options*/) {
  const TraceArgument shown[] = {name, attributes, initialCount, maxCount};
  // A semaphore needs a maximum of at least 1 and a start between 0 and that maximum; initial 3
  // with maximum 2 fails with the illegal-count error and no object is made.
  const bool counts = maxCount >= 1 && initialCount >= 0 && initialCount <= maxCount;
  return Create("sceKernelCreateSema", Kind::kSemaphore, name, shown,
                counts ? 0 : kErrorIllegalCount, [&](KernelObject& object) {
                  // Runs only once the object exists; the lambda's by-reference captures stay
                  // valid because Create calls it before returning.
                  object.semaphore = {initialCount, maxCount, attributes};
                });
}

CONSOLE_API int sceKernelDeleteSema(SceUID semaId) {
  return Delete("sceKernelDeleteSema", Kind::kSemaphore, semaId, kErrorUnknownSema);
}

CONSOLE_API int sceKernelWaitSema(SceUID semaId, int count, SceUInt* timeout) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  Machine& machine = *context.machine;
  // The record names the semaphore and the count wanted; sceKernelSignalSema reads each waiter's
  // count from it to decide whom to release.
  ThreadWait wait;
  wait.kind = ThreadWait::Kind::kSemaphore;
  wait.object = semaId;
  wait.count = count;
  // TakeSema gives nothing when the count is short, and that is what WaitUntil gets when this
  // thread must keep waiting.
  const int result =
      WaitUntil(context, wait, timeout, [&] { return TakeSema(machine, semaId, count); });
  return machine.Report("sceKernelWaitSema", {static_cast<std::uint32_t>(semaId), count}, result,
                        result == 0);
}

CONSOLE_API int sceKernelPollSema(SceUID semaId, int count) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // Polling never waits: a short count becomes the sema-zero error, while unknown ids and bad
  // counts keep their own errors.
  const int result = TakeSema(*machine, semaId, count).value_or(kErrorSemaZero);
  return machine->Report("sceKernelPollSema", {static_cast<std::uint32_t>(semaId), count}, result,
                         result == 0);
}

CONSOLE_API int sceKernelSignalSema(SceUID semaId, int count) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  KernelObject* object = machine->kernelObjects().Find(semaId, Kind::kSemaphore);
  int result = 0;
  if (object == nullptr) {
    result = kErrorUnknownSema;
  } else if (count < 1) {
    result = kErrorIllegalCount;
  } else if (count > object->semaphore.maxCount - object->semaphore.count) {
    result = kErrorSemaOverflow;
  } else {
    Semaphore& sema = object->semaphore;
    sema.count += count;
    // The count goes to the waiters now, in their order, as far as it reaches.
    for (GuestThread* waiter :
         machine->scheduler().WaitersOn(semaId, (sema.attributes & kPriorityOrder) != 0)) {
      // The hand-out stops at the first waiter wanting more than is left, even if a later one
      // wants less: with 2 held and waiters wanting 3 then 1, neither is released and the count
      // stays 2.
      if (waiter->wait.count > sema.count) break;
      sema.count -= waiter->wait.count;
      // Each released waiter's wait ends with result 0; its share has already come off the count.
      machine->scheduler().Release(*waiter, 0);
    }
  }
  return machine->Report("sceKernelSignalSema", {static_cast<std::uint32_t>(semaId), count}, result,
                         true);
}

CONSOLE_API SceUID sceKernelCreateEventFlag(const char* name, SceUInt attributes,
                                            SceUInt initialPattern,
                                            SceKernelEventFlagOptParam* /*options*/) {
  const TraceArgument shown[] = {name, attributes, initialPattern};
  // An event flag has no count to check, so only the name can make creation fail.
  return Create("sceKernelCreateEventFlag", Kind::kEventFlag, name, shown, 0,
                [&](KernelObject& object) {
                  object.eventFlag = {attributes, initialPattern};
                });
}

CONSOLE_API int sceKernelDeleteEventFlag(SceUID flagId) {
  return Delete("sceKernelDeleteEventFlag", Kind::kEventFlag, flagId, kErrorUnknownEventFlag);
}

CONSOLE_API int sceKernelWaitEventFlag(SceUID flagId, SceUInt bits, int mode, SceUInt* outBits,
                                       SceUInt* timeout) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  Machine& machine = *context.machine;
  // The record keeps the waited bits and mode so that sceKernelSetEventFlag can test and clear on
  // this thread's behalf while it waits.
  ThreadWait wait;
  wait.kind = ThreadWait::Kind::kEventFlag;
  wait.object = flagId;
  wait.bits = bits;
  wait.mode = mode;
  const int result = WaitUntil(
      context, wait, timeout,
      [&]() -> std::optional<int> {
        // A match, or any error MatchFlag finds, ends the wait at once.
        const std::optional<int> matched = MatchFlag(machine, flagId, bits, mode, outBits);
        if (matched) return matched;
        // Reached only after MatchFlag found the flag, so `object` is not null here.
        const KernelObject* object = machine.kernelObjects().Find(flagId, Kind::kEventFlag);
        // Without kEventFlagWaitMultiple a flag takes a single waiter: a thread that would have to
        // wait fails with the multiple-waiters error when AnyWaitingOn, given the caller, reports
        // a waiter on the flag.
        if ((object->eventFlag.attributes & kEventFlagWaitMultiple) == 0 &&
            machine.scheduler().AnyWaitingOn(flagId, context.thread)) {
          return kErrorEventFlagMultipleWaiters;
        }
        return std::nullopt;
      },
      outBits);
  return machine.Report("sceKernelWaitEventFlag", {static_cast<std::uint32_t>(flagId), bits, mode},
                        result, result == 0);
}

CONSOLE_API int sceKernelPollEventFlag(SceUID flagId, SceUInt bits, int mode, SceUInt* outBits) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const int result =
      MatchFlag(*machine, flagId, bits, mode, outBits).value_or(kErrorEventFlagCondition);
  return machine->Report("sceKernelPollEventFlag", {static_cast<std::uint32_t>(flagId), bits, mode},
                         result, result == 0);
}

namespace {

int ChangeFlag(const char* service, SceUID flagId, SceUInt bits, bool set) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  KernelObject* object = machine->kernelObjects().Find(flagId, Kind::kEventFlag);
  int result = kErrorUnknownEventFlag;
  if (object != nullptr) {
    EventFlag& flag = object->eventFlag;
    // A set ORs the bits in; a clear keeps only the bits given, so clearing 0b1011 with 0b0011
    // leaves 0b0011.
    flag.pattern = set ? flag.pattern | bits : flag.pattern & bits;
    // A set releases now every waiter it satisfies, in their order, each clearing as it asked.
    if (set) {
      for (GuestThread* waiter :
           machine->scheduler().WaitersOn(flagId, (flag.attributes & kPriorityOrder) != 0)) {
        // Unlike the semaphore, an unmet waiter is skipped and the ones after it are still tried.
        if (!Met(flag.pattern, waiter->wait.bits, waiter->wait.mode)) continue;
        waiter->wait.outBits = flag.pattern;
        // Each waiter's clear lands before the next waiter is tested, so a ClearAll waiter
        // released first can leave every waiter after it unmet.
        Clear(flag, waiter->wait.bits, waiter->wait.mode);
        machine->scheduler().Release(*waiter, 0);
      }
    }
    result = 0;
  }
  // A clear releases nobody, since it can only take bits away.
  return machine->Report(service, {static_cast<std::uint32_t>(flagId), bits}, result, true);
}

}  // namespace

CONSOLE_API int sceKernelSetEventFlag(SceUID flagId, SceUInt bits) {
  return ChangeFlag("sceKernelSetEventFlag", flagId, bits, true);
}

CONSOLE_API int sceKernelClearEventFlag(SceUID flagId, SceUInt bits) {
  return ChangeFlag("sceKernelClearEventFlag", flagId, bits, false);
}

namespace {

void CreateSema(GuestCall& call) {
  const char* name = call.String(0);
  // A name the guest cannot address fails the call before the service runs.
  if (name == nullptr) return call.FailBadAddress(4);
  call.Return(static_cast<std::uint32_t>(
      sceKernelCreateSema(name, call.Word(1), call.Int(2), call.Int(3), nullptr)));
}

void DeleteSema(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelDeleteSema(call.Int(0))));
}

void WaitSema(GuestCall& call) {
  // The timeout pointer is guest argument 2; an address that cannot be read fails the call before
  // the wait starts.
  GuestRecord<SceUInt> timeout(call, 2);
  if (timeout.bad()) return call.FailBadAddress(3);
  call.Return(
      static_cast<std::uint32_t>(sceKernelWaitSema(call.Int(0), call.Int(1), timeout.get())));
}

void PollSema(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelPollSema(call.Int(0), call.Int(1))));
}

void SignalSema(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelSignalSema(call.Int(0), call.Int(1))));
}

void CreateEventFlag(GuestCall& call) {
  const char* name = call.String(0);
  if (name == nullptr) return call.FailBadAddress(3);
  call.Return(static_cast<std::uint32_t>(
      sceKernelCreateEventFlag(name, call.Word(1), call.Word(2), nullptr)));
}

void DeleteEventFlag(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelDeleteEventFlag(call.Int(0))));
}

void WaitEventFlag(GuestCall& call) {
  GuestRecord<SceUInt> outBits(call, 3);
  GuestRecord<SceUInt> timeout(call, 4);
  // Either pointer being unreadable fails the call before anything is matched or waited on.
  if (outBits.bad() || timeout.bad()) return call.FailBadAddress(5);
  call.Return(static_cast<std::uint32_t>(sceKernelWaitEventFlag(
      call.Int(0), call.Word(1), call.Int(2), outBits.get(), timeout.get())));
}

void PollEventFlag(GuestCall& call) {
  GuestRecord<SceUInt> outBits(call, 3);
  if (outBits.bad()) return call.FailBadAddress(4);
  call.Return(static_cast<std::uint32_t>(
      sceKernelPollEventFlag(call.Int(0), call.Word(1), call.Int(2), outBits.get())));
}

void SetEventFlag(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelSetEventFlag(call.Int(0), call.Word(1))));
}

void ClearEventFlag(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelClearEventFlag(call.Int(0), call.Word(1))));
}

}  // namespace

namespace host {

std::span<const ServiceRow> SyncServices() {
  // Each row binds a module name and a service name to the wrapper that reads the guest's
  // arguments and returns the result.
  static constexpr ServiceRow kRows[] = {
      {"ThreadManForUser", "sceKernelCreateSema", CreateSema},
      {"ThreadManForUser", "sceKernelDeleteSema", DeleteSema},
      {"ThreadManForUser", "sceKernelWaitSema", WaitSema},
      {"ThreadManForUser", "sceKernelPollSema", PollSema},
      {"ThreadManForUser", "sceKernelSignalSema", SignalSema},
      {"ThreadManForUser", "sceKernelCreateEventFlag", CreateEventFlag},
      {"ThreadManForUser", "sceKernelDeleteEventFlag", DeleteEventFlag},
      {"ThreadManForUser", "sceKernelWaitEventFlag", WaitEventFlag},
      {"ThreadManForUser", "sceKernelPollEventFlag", PollEventFlag},
      {"ThreadManForUser", "sceKernelSetEventFlag", SetEventFlag},
      {"ThreadManForUser", "sceKernelClearEventFlag", ClearEventFlag},
  };
  return kRows;
}

}  // namespace host
