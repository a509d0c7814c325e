#include "machine/scheduler.h"

#include <algorithm>
#include <cstring>

#include "console/errors.h"
#include "cpu/mips_thread.h"
#include "machine/context.h"
#include "machine/machine.h"

namespace host {

Scheduler::~Scheduler() { TerminateAll(); }

GuestThread::GuestThread() = default;
GuestThread::~GuestThread() = default;

SceUID Scheduler::Create(const char* name, ThreadEntry entry, int priority, int stackSize,
                         Module* module) {
  if (entry.native == nullptr && entry.guest == 0) return kErrorIllegalAddress;
  if (priority < 1 || priority > 127) return kErrorIllegalPriority;
  if (stackSize < 512) return kErrorIllegalStackSize;
  if (threads_.size() >= kMaxThreads) return kErrorNoMemory;
  auto thread = std::make_unique<GuestThread>();
  if (entry.guest != 0) {
    // A console module's stack is its module's user RAM, taken now, as the console does.
    const auto stack = machine_.memory().Allocate(static_cast<std::uint32_t>(stackSize), 16);
    if (!stack) return kErrorNoMemory;
    thread->stack = *stack;
    if (module != nullptr) module->userRamBlocks.push_back(*stack);
  }
  thread->id = nextId_++;
  thread->name = name != nullptr ? name : "";
  thread->entry = entry;
  thread->priority = priority;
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
  if (thread.state != GuestThread::State::Dormant && thread.state != GuestThread::State::Ended) {
    return kErrorNotDormant;
  }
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

int Scheduler::Start(SceUID id, const void* arguments, SceSize length) {
  GuestThread* thread = Find(id);
  if (thread == nullptr) return kErrorUnknownThread;
  if (thread->state != GuestThread::State::Dormant) return kErrorNotDormant;
  if (length > 0 && arguments == nullptr) return kErrorIllegalAddress;
  const auto* bytes = static_cast<const std::uint8_t*>(arguments);
  if (thread->OnMipsCore()) {
    // The arguments go to the top of the thread's stack, never through the host's heap; half
    // the stack at most, so the thread keeps room to run.
    if (length > thread->stackSize / 2) return kErrorNoMemory;
    const auto top = static_cast<std::uint32_t>(thread->stack + thread->stackSize);
    thread->argumentAddress = length > 0 ? (top - length) & ~15u : 0;
    thread->argumentLength = length;
    if (length > 0) {
      std::memcpy(machine_.memory().Translate(thread->argumentAddress, length), bytes, length);
    }
  } else {
    thread->arguments.assign(bytes, bytes + length);
    thread->fiber = std::make_unique<Fiber>(std::max(thread->stackSize, kMinimumHostStack),
                                            &Scheduler::FiberEntry, thread);
    if (!thread->fiber->Valid()) {
      thread->fiber.reset();
      return kErrorNoMemory;
    }
  }
  thread->state = GuestThread::State::Ready;
  live_.push_back(thread);
  return 0;
}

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
  thread.fiber->SwitchOut(true);
}

void Scheduler::RunNativeThread(GuestThread& thread) {
  // Services called on the fiber act for its machine, module and thread.
  ScopedContext context({&machine_, thread.module, &thread});
  thread.fiberEntered = true;
  thread.fiber->SwitchIn();
}

void Scheduler::RunReadyThreads() {
  for (;;) {
    GuestThread* next = nullptr;
    for (GuestThread* thread : live_) {
      if (thread->state != GuestThread::State::Ready) continue;
      if (thread->OnMipsCore() && !machine_.FrameBudgetLeft()) continue;
      if (next == nullptr || thread->priority < next->priority) next = thread;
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
    if (next->state == GuestThread::State::Ended) next->fiber.reset();
    DropEnded();
    if (next->state == GuestThread::State::Ended && next->deleteWhenEnded) Delete(next->id);
  }
}

void Scheduler::DropEnded() {
  std::erase_if(
      live_, [](const GuestThread* thread) { return thread->state == GuestThread::State::Ended; });
}

void Scheduler::WakeVblankWaiters() {
  for (GuestThread* thread : live_) {
    if (thread->state == GuestThread::State::WaitingVblank && --thread->vblanksToWait <= 0)
      thread->state = GuestThread::State::Ready;
    if (thread->state == GuestThread::State::WaitingObject && thread->wait.framesLeft > 0 &&
        --thread->wait.framesLeft == 0) {
      thread->wait.timedOut = true;
      thread->state = GuestThread::State::Ready;
    }
  }
}

void Scheduler::WakeObjectWaiters() {
  for (GuestThread* thread : live_) {
    if (thread->state == GuestThread::State::WaitingObject)
      thread->state = GuestThread::State::Ready;
  }
}

bool Scheduler::AnyWaitingOn(SceUID object, const GuestThread* self) const {
  return std::any_of(live_.begin(), live_.end(), [&](const GuestThread* thread) {
    return thread != self && thread->wait.active && thread->wait.object == object;
  });
}

void Scheduler::ObjectDeleted(SceUID object) {
  for (GuestThread* thread : live_) {
    if (thread->state == GuestThread::State::WaitingObject && thread->wait.object == object) {
      thread->wait.deleted = true;
      thread->state = GuestThread::State::Ready;
    }
  }
}

void Scheduler::WaitObject(GuestThread& self) {
  self.state = GuestThread::State::WaitingObject;
  if (self.OnMipsCore()) return;
  self.fiber->SwitchOut();
  if (self.terminate) throw ThreadEnd{};
}

void Scheduler::WaitVblank(GuestThread& self, int count) {
  self.state = GuestThread::State::WaitingVblank;
  self.vblanksToWait = count;
  // A console module's thread stops at this call; the core keeps where it stands.
  if (self.OnMipsCore()) return;
  self.fiber->SwitchOut();
  if (self.terminate) throw ThreadEnd{};
}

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

void Scheduler::TerminateThreadsOf(const Module* module) {
  for (auto& thread : threads_) {
    if (module == nullptr || thread->module == module) Terminate(*thread);
  }
  DropEnded();
}

void Scheduler::ForgetThreadsOf(const Module* module) {
  std::erase_if(threads_, [module](const auto& thread) {
    return thread->module == module && thread->state == GuestThread::State::Ended;
  });
}

void Scheduler::TerminateAll() { TerminateThreadsOf(nullptr); }

std::size_t Scheduler::LiveThreadCount() const { return live_.size(); }

}  // namespace host
