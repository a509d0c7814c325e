#include "scheduler.h"

#include <algorithm>

#include "console/errors.h"
#include "context.h"
#include "machine.h"
#include "mips_thread.h"

namespace host {

namespace {
struct HostStart {
  Scheduler* scheduler;
  GuestThread* thread;
  Machine* machine;
};
}  // namespace

Scheduler::~Scheduler() { TerminateAll(); }

GuestThread::GuestThread() = default;
GuestThread::~GuestThread() = default;

SceUID Scheduler::Create(const char* name, ThreadEntry entry, int priority, int stackSize,
                         Module* module) {
  if (entry.native == nullptr && entry.guest == 0) return kErrorIllegalAddress;
  if (priority < 1 || priority > 127) return kErrorIllegalPriority;
  if (stackSize < 512) return kErrorIllegalStackSize;
  std::lock_guard lock(mutex_);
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

GuestThread* Scheduler::Find(SceUID id) {
  for (auto& thread : threads_) {
    if (thread->id == id) return thread.get();
  }
  return nullptr;
}

int Scheduler::Start(SceUID id, const void* arguments, SceSize length) {
  std::lock_guard lock(mutex_);
  GuestThread* thread = Find(id);
  if (thread == nullptr) return kErrorUnknownThread;
  if (thread->state != GuestThread::State::Dormant) return kErrorNotDormant;
  if (length > 0 && arguments == nullptr) return kErrorIllegalAddress;
  const auto* bytes = static_cast<const std::uint8_t*>(arguments);
  thread->arguments.assign(bytes, bytes + length);
  if (thread->OnMipsCore()) {
    // Its registers are set up when it first runs; it needs no host thread.
    thread->state = GuestThread::State::Ready;
    return 0;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::max(thread->stackSize, kMinimumHostStack));
  auto* start = new HostStart{this, thread, &machine_};
  const int failed = pthread_create(&thread->handle, &attributes, &Scheduler::HostEntry, start);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete start;
    return kErrorKernelNoContext;
  }
  thread->hostStarted = true;
  thread->state = GuestThread::State::Ready;
  return 0;
}

void* Scheduler::HostEntry(void* opaque) {
  const std::unique_ptr<HostStart> start(static_cast<HostStart*>(opaque));
  SetCurrentContext({start->machine, start->thread->module, start->thread});
  start->scheduler->RunGuest(*start->thread);
  return nullptr;
}

void Scheduler::RunGuest(GuestThread& thread) {
  std::unique_lock lock(mutex_);
  thread.wake.wait(lock,
                   [&] { return thread.state == GuestThread::State::Running || thread.terminate; });
  if (!thread.terminate) {
    lock.unlock();
    try {
      thread.entry.native(static_cast<SceSize>(thread.arguments.size()),
                          thread.arguments.empty() ? nullptr : thread.arguments.data());
    } catch (const ThreadEnd&) {
    }
    lock.lock();
  }
  thread.state = GuestThread::State::Ended;
  if (running_ == &thread) running_ = nullptr;
  driverWake_.notify_all();
}

void Scheduler::RunReadyThreads() {
  std::unique_lock lock(mutex_);
  for (;;) {
    GuestThread* next = nullptr;
    for (auto& thread : threads_) {
      if (thread->state != GuestThread::State::Ready) continue;
      if (next == nullptr || thread->priority < next->priority) next = thread.get();
    }
    if (next == nullptr) return;
    next->state = GuestThread::State::Running;
    running_ = next;
    if (next->OnMipsCore()) {
      // Runs here on the driver until it blocks, ends or faults.
      lock.unlock();
      machine_.RunMipsThread(*next);
      lock.lock();
      if (next->state == GuestThread::State::Running) next->state = GuestThread::State::Ended;
      running_ = nullptr;
      continue;
    }
    next->wake.notify_all();
    driverWake_.wait(lock, [&] { return running_ == nullptr; });
  }
}

void Scheduler::WakeVblankWaiters() {
  std::lock_guard lock(mutex_);
  for (auto& thread : threads_) {
    if (thread->state == GuestThread::State::WaitingVblank && --thread->vblanksToWait <= 0)
      thread->state = GuestThread::State::Ready;
  }
}

void Scheduler::WaitVblank(GuestThread& self, int count) {
  std::unique_lock lock(mutex_);
  self.state = GuestThread::State::WaitingVblank;
  self.vblanksToWait = count;
  // A console module's thread stops at this call; the core keeps where it stands.
  if (self.OnMipsCore()) return;
  running_ = nullptr;
  driverWake_.notify_all();
  self.wake.wait(lock, [&] { return self.state == GuestThread::State::Running || self.terminate; });
  if (self.terminate) throw ThreadEnd{};
}

void Scheduler::Terminate(GuestThread& thread, std::unique_lock<std::mutex>& lock) {
  if (!thread.hostStarted) {
    thread.state = GuestThread::State::Ended;
    return;
  }
  thread.terminate = true;
  thread.wake.notify_all();
  driverWake_.wait(lock, [&] { return thread.state == GuestThread::State::Ended; });
  lock.unlock();
  pthread_join(thread.handle, nullptr);
  lock.lock();
  thread.hostStarted = false;
}

void Scheduler::TerminateThreadsOf(const Module* module) {
  std::unique_lock lock(mutex_);
  for (auto& thread : threads_) {
    if (module == nullptr || thread->module == module) Terminate(*thread, lock);
  }
}

void Scheduler::TerminateAll() { TerminateThreadsOf(nullptr); }

std::size_t Scheduler::LiveThreadCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(threads_.begin(), threads_.end(),
                    [](const auto& t) { return t->state != GuestThread::State::Ended; }));
}

}  // namespace host
