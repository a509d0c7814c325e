/*
 * Schedules console threads: console modules' threads run on the MIPS core and native ones on host
 * fibers. threads_ owns every thread from its creation; Start puts a dormant thread on live_ and
 * makes it ready. RunUntil then keeps picking the ready thread with the lowest priority number,
 * ties going to the one readied first, and runs it through RunOne until the end cycle. Waits begin
 * in Block and end in Release, from vertical blanks, timers or kernel objects, and one counter,
 * nextOrder_, orders both readiness and waits. A thread that comes back from a run still Running
 * has ended and goes dormant.
 */
#include "machine/scheduler.h"

#include <algorithm>
#include <cstring>

#include "console/errors.h"
#include "cpu/mips_thread.h"
#include "machine/context.h"
#include "machine/machine.h"

namespace host {

// Each native fiber that was entered is resumed so it can unwind before its stack goes.
Scheduler::~Scheduler() { TerminateAll(); }

GuestThread::GuestThread() = default;
GuestThread::~GuestThread() = default;

SceUID Scheduler::Create(const char* name, ThreadEntry entry, int priority, int stackSize,
                         Module* module) {
  // An entry needs either a native function or a guest address; with neither, the call fails as an
  // illegal address.
  if (entry.native == nullptr && entry.guest == 0) return kErrorIllegalAddress;
  // Only the user priority range is accepted here; start threads get kStartPriority by going to
  // Add directly.
  if (priority < kHighestUserPriority || priority > kLowestUserPriority) {
    return kErrorIllegalPriority;
  }
  return Add(name, entry, priority, stackSize, module);
}

SceUID Scheduler::CreateStartThread(ThreadEntry entry, int stackSize, Module& module) {
  // Marked as a start routine, the thread stays hidden from modules while dormant and is deleted
  // once it ends.
  const SceUID id = Add("module_start", entry, kStartPriority, stackSize, &module);
  if (GuestThread* thread = Find(id)) {
    thread->startRoutine = true;
    thread->deleteWhenEnded = true;
  }
  return id;
}

SceUID Scheduler::Add(const char* name, ThreadEntry entry, int priority, int stackSize,
                      Module* module) {
  // Size and count are checked before any guest memory is taken, so a refusal leaves nothing
  // allocated.
  if (stackSize < 512) return kErrorIllegalStackSize;
  if (threads_.size() >= kMaxThreads) return kErrorNoMemory;
  auto thread = std::make_unique<GuestThread>();
  // Only console-module threads get guest stack memory; a native thread gets its host stack from
  // its fiber at Start.
  if (entry.guest != 0) {
    // A console module's stack is its module's user RAM, taken now, as the console does.
    const auto stack = machine_.memory().Allocate(static_cast<std::uint32_t>(stackSize), 16);
    if (!stack) return kErrorNoMemory;
    thread->stack = *stack;
    // The block is recorded on the module, and Delete erases it from that list again.
    if (module != nullptr) module->userRamBlocks.push_back(*stack);
  }
  thread->id = nextId_++;
  thread->name = name != nullptr ? name : "";
  thread->entry = entry;
  // The initial priority is kept so that each Start restores it after changes made during an
  // earlier run.
  thread->priority = thread->initialPriority = priority;
  thread->stackSize = static_cast<std::size_t>(stackSize);
  thread->module = module;
  threads_.push_back(std::move(thread));
  return threads_.back()->id;
}

int Scheduler::Delete(SceUID id) {
  const auto found = std::find_if(threads_.begin(), threads_.end(),
                                  [id](const auto& thread) { return thread->id == id; });
  if (found == threads_.end()) return kErrorUnknownThread;
  GuestThread& thread = **found;
  // Only dormant threads can be deleted; Ended removes the thread from live_ before it makes its
  // own Delete call.
  if (thread.state != GuestThread::State::Dormant) return kErrorNotDormant;
  if (thread.stack != 0) {
    machine_.memory().Free(thread.stack);
    if (thread.module != nullptr) std::erase(thread.module->userRamBlocks, thread.stack);
  }
  threads_.erase(found);
  return 0;
}

GuestThread* Scheduler::Find(SceUID id) {
  for (auto& thread : threads_) {
    if (thread->id == id) return thread.get();
  }
  return nullptr;
}

GuestThread* Scheduler::FindForModule(SceUID id) {
  GuestThread* thread = Find(id);
  if (thread != nullptr && thread->startRoutine && thread->state == GuestThread::State::Dormant) {
    return nullptr;
  }
  return thread;
}

GuestThread* Scheduler::StartThreadOf(const Module* module) {
  for (auto& thread : threads_) {
    if (thread->module == module && thread->startRoutine) return thread.get();
  }
  return nullptr;
}

int Scheduler::Start(SceUID id, const void* arguments, SceSize length, bool byLoader) {
  // The loader finds start threads through Find; modules go through FindForModule, which hides a
  // dormant start routine so a module cannot start it.
  GuestThread* thread = byLoader ? Find(id) : FindForModule(id);
  if (thread == nullptr) return kErrorUnknownThread;
  if (thread->state != GuestThread::State::Dormant) return kErrorNotDormant;
  if (length > 0 && arguments == nullptr) return kErrorIllegalAddress;
  const auto* bytes = static_cast<const std::uint8_t*>(arguments);
  if (thread->OnMipsCore()) {
    // The arguments go to the top of the thread's stack, never through the host's heap; half
    // the stack at most, so the thread keeps room to run.
    if (length > thread->stackSize / 2) return kErrorNoMemory;
    // Example: stack 0x08800000, size 0x1000, length 20: top is 0x08801000, top minus 20 is
    // 0x08800FEC, and aligning down to 16 gives 0x08800FE0.
    const auto top = static_cast<std::uint32_t>(thread->stack + thread->stackSize);
    thread->argumentAddress = length > 0 ? (top - length) & ~15u : 0;
    thread->argumentLength = length;
    if (length > 0) {
      std::memcpy(machine_.memory().Translate(thread->argumentAddress, length), bytes, length);
    }
    thread->mips.reset();  // a dormant thread starts again from its entry
  } else {
    // A native thread gets a host copy of the arguments, which the fiber's entry reads.
    thread->arguments.assign(bytes, bytes + length);
    // The fiber's stack is at least kMinimumHostStack, whatever the thread asked for, because host
    // code runs on it.
    thread->fiber = std::make_unique<Fiber>(std::max(thread->stackSize, kMinimumHostStack),
                                            &Scheduler::FiberEntry, thread);
    if (!thread->fiber->Valid()) {
      thread->fiber.reset();
      return kErrorNoMemory;
    }
    // Not yet entered: Terminate can then drop the fiber without resuming it.
    thread->fiberEntered = false;
  }
  // Each start resets what an earlier run left: priority, termination, wait, wakeups and the busy
  // count.
  thread->priority = thread->initialPriority;
  thread->terminate = false;
  thread->wait = {};
  thread->wakeupCount = 0;
  thread->ranSinceWait = 0;
  live_.push_back(thread);
  MakeReady(*thread);
  return 0;
}

void Scheduler::FiberEntry(void* opaque) {
  auto& thread = *static_cast<GuestThread*>(opaque);
  // A thread terminated before it first ran skips its entry. ThreadEnd, thrown at a switch during
  // termination, unwinds the host stack back to here.
  if (!thread.terminate) {
    try {
      thread.entry.native(static_cast<SceSize>(thread.arguments.size()),
                          thread.arguments.empty() ? nullptr : thread.arguments.data());
    } catch (const ThreadEnd&) {
    }
  }
  // Still running: the scheduler sees it ended.
  thread.fiber->SwitchOut(true);
}

void Scheduler::RunNativeThread(GuestThread& thread) {
  // Services called on the fiber act for its machine, module and thread.
  ScopedContext context({&machine_, thread.module, &thread});
  thread.fiberEntered = true;
  thread.fiber->SwitchIn();
}

// The lowest priority number wins; among equals, the smallest readyOrder wins. Example: two
// priority-32 threads with readyOrder 5 and 7 give the one with 5.
GuestThread* Scheduler::PickReady() const {
  GuestThread* next = nullptr;
  for (GuestThread* thread : live_) {
    if (thread->state != GuestThread::State::Ready) continue;
    if (next == nullptr || thread->priority < next->priority ||
        (thread->priority == next->priority && thread->readyOrder < next->readyOrder)) {
      next = thread;
    }
  }
  return next;
}

// Strictly higher only: a thread of equal priority does not count.
bool Scheduler::HigherReady(const GuestThread& self) const {
  return std::any_of(live_.begin(), live_.end(), [&](const GuestThread* thread) {
    return thread->state == GuestThread::State::Ready && thread->priority < self.priority;
  });
}

void Scheduler::MakeReady(GuestThread& thread) {
  thread.state = GuestThread::State::Ready;
  thread.readyOrder = ++nextOrder_;
  // readied_ is set at each readiness change, and RunOne clears it when a thread starts running.
  readied_ = true;
}

void Scheduler::RunUntil(std::uint64_t end) {
  for (;;) {
    // Each turn first lets the loader start the next start routine and releases expired timers, so
    // new and woken threads take part in the pick.
    machine_.StartNextModule();
    EndDueTimers(machine_.Now());
    GuestThread* next = PickReady();
    if (next == nullptr) {
      // Idle: the clock moves on to the next delay or timeout that ends before `end`.
      const auto timer = NextTimer();
      // With nothing ready and no timer before end, the call returns without moving the clock to
      // end.
      if (!timer || *timer >= end) return;
      machine_.AdvanceClockTo(*timer);
      continue;
    }
    // A ready thread runs only while the clock is short of end; threads still ready then wait for
    // the next call.
    if (machine_.Now() >= end) return;
    runEnd_ = end;
    RunOne(*next);
  }
}

void Scheduler::RunOne(GuestThread& thread) {
  thread.state = GuestThread::State::Running;
  readied_ = false;
  const std::uint64_t before = machine_.Now();
  if (thread.OnMipsCore()) {
    machine_.RunMipsThread(thread, runEnd_);
  } else {
    RunNativeThread(thread);
  }
  if (thread.module != nullptr) thread.module->lastRanFrame = machine_.Frame();
  // Busy time is measured on the console clock, so service costs charged during the run count
  // toward it.
  thread.ranSinceWait += machine_.Now() - before;
  machine_.CheckBusyThread(thread);
  // A wait resets the count after the check, so only time run without waiting builds toward a busy
  // report.
  if (thread.state == GuestThread::State::Waiting) thread.ranSinceWait = 0;
  // Whatever stopped it without a wait, a yield or a preemption ended it.
  if (thread.state == GuestThread::State::Running) Ended(thread);
}

// DropDormant takes the thread off live_ before Delete frees it, so live_ keeps no pointer to a
// freed thread.
void Scheduler::Ended(GuestThread& thread) {
  thread.state = GuestThread::State::Dormant;
  thread.fiber.reset();
  thread.wait = {};
  thread.ranSinceWait = 0;
  DropDormant();
  if (thread.deleteWhenEnded) Delete(thread.id);
}

void Scheduler::DropDormant() {
  std::erase_if(live_, [](const GuestThread* thread) {
    return thread->state == GuestThread::State::Dormant;
  });
}

void Scheduler::WakeVblankWaiters() {
  // due_ is a reused buffer; the due threads are collected first so that ReleaseDue can release
  // them in wait order.
  due_.clear();
  for (GuestThread* thread : live_) {
    const ThreadWait::Kind kind = thread->wait.kind;
    if (thread->state == GuestThread::State::Waiting &&
        (kind == ThreadWait::Kind::kVblank || kind == ThreadWait::Kind::kSample) &&
        --thread->wait.vblanks <= 0) {
      due_.push_back(thread);
    }
  }
  ReleaseDue(false);
}

void Scheduler::ReleaseDue(bool timers) {
  // Threads of equal priority take their turns in the order they began to wait.
  std::sort(due_.begin(), due_.end(), [](const GuestThread* a, const GuestThread* b) {
    return a->wait.order < b->wait.order;
  });
  for (GuestThread* thread : due_) {
    const bool delay = thread->wait.kind == ThreadWait::Kind::kDelay;
    // A wait ended by its timer reports a timeout, unless it is a delay, which ends normally; at a
    // vertical blank the result is always 0.
    Release(*thread, !timers || delay ? 0 : kErrorWaitTimeout);
  }
}

void Scheduler::Block(GuestThread& self, ThreadWait wait) {
  // A thread being ended unwinds at once: its stack is about to go.
  if (self.terminate) throw ThreadEnd{};
  // The wait order shares nextOrder_ with readiness, so waiters are released in the order they
  // began to wait.
  wait.order = ++nextOrder_;
  wait.result.reset();
  self.wait = wait;
  self.state = GuestThread::State::Waiting;
  // A console module's thread stops at its call; the core keeps where it stands.
  if (!self.OnMipsCore()) SwitchOut(self);
}

void Scheduler::Release(GuestThread& thread, int result) {
  ThreadWait& wait = thread.wait;
  // Vblank and delay waits carry no result and are cleared whole; other waits keep their result
  // and the time left for the caller to read.
  if (wait.kind == ThreadWait::Kind::kVblank || wait.kind == ThreadWait::Kind::kDelay) {
    wait = {};
    MakeReady(thread);
    return;
  }
  wait.result = result;
  const std::uint64_t now = machine_.Now();
  // Example: a deadline 1,000 cycles away, at 222 cycles per microsecond, leaves 4 microseconds; a
  // deadline already passed leaves 0.
  wait.left = wait.deadline && *wait.deadline > now
                  ? static_cast<SceUInt>((*wait.deadline - now) / Machine::kCyclesPerMicrosecond)
                  : 0;
  MakeReady(thread);
}

void Scheduler::Yield(GuestThread& self) {
  if (self.terminate) throw ThreadEnd{};
  // A yield is no wait, but no sign of a thread stuck either: its limit starts again.
  if (self.mips) self.mips->sinceWait = 0;
  // With no other ready thread of its priority or a higher one, it simply goes on.
  const bool othersReady = std::any_of(live_.begin(), live_.end(), [&](const GuestThread* thread) {
    // Equal priority counts here, unlike in HigherReady, so a yield hands over to peers; MakeReady
    // then puts the yielding thread behind them.
    return thread != &self && thread->state == GuestThread::State::Ready &&
           thread->priority <= self.priority;
  });
  if (!othersReady) return;
  MakeReady(self);
  // A core thread just returns from its call as Ready, so RunOne does not treat it as ended.
  if (!self.OnMipsCore()) SwitchOut(self);
}

void Scheduler::SwitchOut(GuestThread& self) {
  // Control comes back here when the scheduler resumes the fiber; a termination asked for in the
  // meantime unwinds the thread.
  self.fiber->SwitchOut();
  if (self.terminate) throw ThreadEnd{};
}

// The result is sorted by priority and then by wait order, or by wait order alone; it lives in
// waiters_, so it is only valid until the next call.
std::span<GuestThread* const> Scheduler::WaitersOn(SceUID object, bool byPriority) {
  waiters_.clear();
  for (GuestThread* thread : live_) {
    if (thread->state == GuestThread::State::Waiting && thread->wait.object == object &&
        (thread->wait.kind == ThreadWait::Kind::kSemaphore ||
         thread->wait.kind == ThreadWait::Kind::kEventFlag)) {
      waiters_.push_back(thread);
    }
  }
  std::sort(waiters_.begin(), waiters_.end(),
            [byPriority](const GuestThread* a, const GuestThread* b) {
              if (byPriority && a->priority != b->priority) return a->priority < b->priority;
              return a->wait.order < b->wait.order;
            });
  return waiters_;
}

bool Scheduler::AnyWaitingOn(SceUID object, const GuestThread* self) const {
  // True when any thread other than self waits on the object, whatever the kind of its wait.
  return !std::all_of(live_.begin(), live_.end(), [&](const GuestThread* thread) {
    return thread == self || thread->state != GuestThread::State::Waiting ||
           thread->wait.object != object;
  });
}

void Scheduler::ObjectDeleted(SceUID object) {
  // Only semaphore and event flag waiters are released, each with kErrorWaitDeleted.
  for (GuestThread* thread : WaitersOn(object, false)) Release(*thread, kErrorWaitDeleted);
}

void Scheduler::PriorityChanged(GuestThread& thread) {
  // A ready thread whose priority changes goes behind its new equals.
  if (thread.state == GuestThread::State::Ready) thread.readyOrder = ++nextOrder_;
  // The caller may now be below a ready thread, or have raised one above itself.
  readied_ = true;
}

void Scheduler::EndDueTimers(std::uint64_t now) {
  due_.clear();
  for (GuestThread* thread : live_) {
    const ThreadWait& wait = thread->wait;
    // A deadline at or before now is due.
    if (thread->state == GuestThread::State::Waiting && wait.deadline && *wait.deadline <= now) {
      due_.push_back(thread);
    }
  }
  if (!due_.empty()) ReleaseDue(true);
}

std::optional<std::uint64_t> Scheduler::NextTimer() const {
  std::optional<std::uint64_t> next;
  for (const GuestThread* thread : live_) {
    if (thread->state == GuestThread::State::Waiting && thread->wait.deadline &&
        (!next || *thread->wait.deadline < *next)) {
      next = thread->wait.deadline;
    }
  }
  return next;
}

void Scheduler::AfterNativeService(GuestThread& self) {
  // Only a running native thread that is not being ended is checked; a thread being ended unwinds
  // at its next switch.
  if (self.terminate || self.state != GuestThread::State::Running) return;
  EndDueTimers(machine_.Now());
  // The thread goes on unless a preemption is due or the run's end cycle has been reached.
  if (!PreemptionDue(self) && machine_.Now() < runEnd_) return;
  // It stays first among its equals: it was running.
  self.state = GuestThread::State::Ready;
  SwitchOut(self);
}

void Scheduler::Terminate(GuestThread& thread) {
  if (thread.state == GuestThread::State::Dormant) return;
  if (thread.state == GuestThread::State::Running && thread.fiber) {
    // Called from the thread's own stack: it unwinds at its next switch.
    thread.terminate = true;
    return;
  }
  if (thread.fiber && thread.fiberEntered) {
    // Resumed one last time, it unwinds from where it waits and ends.
    thread.terminate = true;
    RunNativeThread(thread);
  }
  // Terminate alone leaves the thread on live_; TerminateThreadsOf drops the dormant threads
  // afterward.
  thread.state = GuestThread::State::Dormant;
  thread.fiber.reset();
  thread.wait = {};
}

void Scheduler::TerminateThreadsOf(const Module* module) {
  for (auto& thread : threads_) {
    // A null module selects every thread, and TerminateAll relies on that.
    if (module == nullptr || thread->module == module) Terminate(*thread);
  }
  DropDormant();
}

void Scheduler::ForgetThreadsOf(const Module* module) {
  std::erase_if(threads_, [module](const auto& thread) {
    // Only dormant threads are forgotten; threads that still run keep their entries.
    return thread->module == module && thread->state == GuestThread::State::Dormant;
  });
}

void Scheduler::TerminateAll() { TerminateThreadsOf(nullptr); }

// Counts only the threads on live_, not every thread created.
std::size_t Scheduler::LiveThreadCount() const { return live_.size(); }

}  // namespace host
