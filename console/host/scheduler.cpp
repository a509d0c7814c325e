/*
 * Keeps every guest thread in one list and runs them one at a time from RunReadyThreads. A console
 * module's thread runs on the MIPS core through the machine, and a native one runs on a fiber that
 * RunNativeThread enters. A thread stops running only by waiting for a vertical blank or by
 * ending, and WakeVblankWaiters counts those blanks down. To end a native thread that has already
 * run, the terminate flag is set and its fiber is resumed, so it throws ThreadEnd out of its wait
 * and its stack unwinds before the fiber is freed. Records are only ever added, so ended threads
 * stay in the list.
 */
#include "scheduler.h"

#include <algorithm>

#include "console/errors.h"
#include "context.h"
#include "machine.h"
#include "mips_thread.h"

namespace host {

// Ending every thread first unwinds any fiber still suspended in a wait, before the fibers
// themselves are destroyed.
Scheduler::~Scheduler() { TerminateAll(); }

GuestThread::GuestThread() = default;
GuestThread::~GuestThread() = default;

// The checks run in this order: an entry, a priority from 1 to 127, and a stack of at least 512
// bytes. The first one that fails is returned in place of an id, and nothing is added. Ids follow
// nextId_ in creation order, so no two threads share one.
SceUID Scheduler::Create(const char* name, ThreadEntry entry, int priority, int stackSize,
                         Module* module) {
  if (entry.native == nullptr && entry.guest == 0) return kErrorIllegalAddress;
  if (priority < 1 || priority > 127) return kErrorIllegalPriority;
  if (stackSize < 512) return kErrorIllegalStackSize;
  auto thread = std::make_unique<GuestThread>();
  thread->id = nextId_++;
  thread->name = name != nullptr ? name : "";
  thread->entry = entry;
  thread->priority = priority;
  thread->stackSize = static_cast<std::size_t>(stackSize);
  thread->module = module;
  threads_.push_back(std::move(thread));
  return threads_.back()->id;
}

// This is a linear search that returns null for an unknown id. Ended threads are still found.
GuestThread* Scheduler::Find(SceUID id) {
  for (auto& thread : threads_) {
    if (thread->id == id) return thread.get();
  }
  return nullptr;
}

// Only a Dormant thread starts, so a second Start on the same thread is refused. The arguments are
// copied, and a zero length with a null pointer is accepted.
int Scheduler::Start(SceUID id, const void* arguments, SceSize length) {
  GuestThread* thread = Find(id);
  if (thread == nullptr) return kErrorUnknownThread;
  if (thread->state != GuestThread::State::Dormant) return kErrorNotDormant;
  if (length > 0 && arguments == nullptr) return kErrorIllegalAddress;
  const auto* bytes = static_cast<const std::uint8_t*>(arguments);
  thread->arguments.assign(bytes, bytes + length);
  // The fiber's stack is the larger of the request and kMinimumHostStack, so a request of 512
  // bytes still gets 8 MiB.
  if (!thread->OnMipsCore()) {
    // A console module's registers are set up when it first runs; a native one needs a stack.
    thread->fiber = std::make_unique<Fiber>(std::max(thread->stackSize, kMinimumHostStack),
                                            &Scheduler::FiberEntry, thread);
    // When the fiber cannot be made, the thread stays Dormant, so Start may be tried again.
    if (!thread->fiber->Valid()) {
      thread->fiber.reset();
      return kErrorKernelNoContext;
    }
  }
  thread->state = GuestThread::State::Ready;
  return 0;
}

// ThreadEnd thrown from a wait is caught here, so both a return and a termination leave the thread
// Ended. If terminate is already set at first entry, the entry function is never called.
void Scheduler::FiberEntry(void* opaque) {
  auto& thread = *static_cast<GuestThread*>(opaque);
  if (!thread.terminate) {
    try {
      thread.entry.native(static_cast<SceSize>(thread.arguments.size()),
                          thread.arguments.empty() ? nullptr : thread.arguments.data());
    } catch (const ThreadEnd&) {
    }
  }
  thread.state = GuestThread::State::Ended;
  // The scheduler now sees Ended and frees the fiber, so it is never resumed again.
  thread.fiber->SwitchOut(true);
}

void Scheduler::RunNativeThread(GuestThread& thread) {
  // Services called on the fiber act for its machine, module and thread.
  ScopedContext context({&machine_, thread.module, &thread});
  // This is set before the first switch so that Terminate knows the fiber holds frames to unwind;
  // a fiber never entered is simply dropped.
  thread.fiberEntered = true;
  thread.fiber->SwitchIn();
}

// Each pass picks the Ready thread with the smallest priority number, and only a strictly smaller
// number replaces the pick, so on a tie the earlier-created thread wins. For example, priorities
// 32, 16, 16 run as the first 16, then the second 16, then 32.
void Scheduler::RunReadyThreads() {
  for (;;) {
    GuestThread* next = nullptr;
    for (auto& thread : threads_) {
      if (thread->state != GuestThread::State::Ready) continue;
      if (next == nullptr || thread->priority < next->priority) next = thread.get();
    }
    if (next == nullptr) return;
    next->state = GuestThread::State::Running;
    if (next->OnMipsCore()) {
      machine_.RunMipsThread(*next);
    } else {
      RunNativeThread(*next);
    }
    // Whatever stopped it without a wait ended it.
    if (next->state == GuestThread::State::Running) next->state = GuestThread::State::Ended;
    // A waiting thread keeps its fiber so that it can be resumed later.
    if (next->state == GuestThread::State::Ended) next->fiber.reset();
  }
}

// The count is decremented before the comparison: a count of 3 becomes ready at the third blank,
// and a count of 1 or less at the first.
void Scheduler::WakeVblankWaiters() {
  for (auto& thread : threads_) {
    if (thread->state == GuestThread::State::WaitingVblank && --thread->vblanksToWait <= 0)
      thread->state = GuestThread::State::Ready;
  }
}

void Scheduler::WaitVblank(GuestThread& self, int count) {
  self.state = GuestThread::State::WaitingVblank;
  self.vblanksToWait = count;
  // A console module's thread stops at this call; the core keeps where it stands.
  if (self.OnMipsCore()) return;
  // This returns when the fiber is resumed, either after the blanks or from Terminate.
  self.fiber->SwitchOut();
  if (self.terminate) throw ThreadEnd{};
}

// If the thread is running on its own fiber, only the flag is set. A fiber that has run and is not
// running is resumed once so it unwinds. A console module's thread, or a fiber never entered, is
// simply marked Ended.
void Scheduler::Terminate(GuestThread& thread) {
  if (thread.state == GuestThread::State::Ended) return;
  if (thread.state == GuestThread::State::Running && thread.fiber) {
    // Called from the thread's own stack: it unwinds at its next wait.
    thread.terminate = true;
    return;
  }
  if (thread.fiber && thread.fiberEntered && thread.state != GuestThread::State::Running) {
    // Resumed one last time, it unwinds from its wait and ends.
    thread.terminate = true;
    RunNativeThread(thread);
  }
  thread.state = GuestThread::State::Ended;
  thread.fiber.reset();
}

// A null module selects every thread, and threads are terminated in creation order.
void Scheduler::TerminateThreadsOf(const Module* module) {
  for (auto& thread : threads_) {
    if (module == nullptr || thread->module == module) Terminate(*thread);
  }
}

void Scheduler::TerminateAll() { TerminateThreadsOf(nullptr); }

// Dormant and waiting threads count here too.
std::size_t Scheduler::LiveThreadCount() const {
  return static_cast<std::size_t>(
      std::count_if(threads_.begin(), threads_.end(),
                    [](const auto& t) { return t->state != GuestThread::State::Ended; }));
}

}  // namespace host
