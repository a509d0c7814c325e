// Guest threads, one running at a time as on the console's single core, by strict priority (lower
// number first) and preemptively: a thread made ready by a call, an ended delay or timeout, or the
// vertical blank runs before the running thread's next instruction when its priority is higher.
// Threads of equal priority take turns only at waits and yields. A native module's thread runs on
// a stack of its own that the host thread driving the machine switches to (a fiber), and switches
// only at service calls; a console module's thread is a saved register context on the MIPS core,
// paused and resumed at any instruction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/kernel.h"
#include "machine/fiber.h"

namespace host {

class Machine;
struct Module;

// Thrown inside a guest thread to unwind it: when it ends itself or the machine shuts down.
struct ThreadEnd {};

// Where a thread starts: a native module's function, or a console module's code address.
struct ThreadEntry {
  SceKernelThreadEntry native = nullptr;
  std::uint32_t guest = 0;
};

struct MipsThreadState;

// What a waiting thread waits for, and what ended its wait. Whoever ends it decides the result:
// the thread only collects it when it runs again.
struct ThreadWait {
  // kVblank and kDelay end with 0, known at the call: nothing is collected. kSample is a
  // vertical-blank wait whose caller collects it, to read what the blank brought.
  enum class Kind { kNone, kVblank, kDelay, kSample, kSleep, kSemaphore, kEventFlag };
  Kind kind = Kind::kNone;
  SceUID object = 0;
  int count = 0;     // a semaphore wait: what it takes
  SceUInt bits = 0;  // an event-flag wait: the bits and the mode it asks for
  int mode = 0;
  int vblanks = 0;                        // a vertical-blank wait: blanks left
  std::optional<std::uint64_t> deadline;  // the console cycle it ends or times out at
  std::uint64_t order = 0;                // when it began: FIFO turns
  std::optional<int> result;              // set when it ended
  SceUInt outBits = 0;                    // an event flag's bits as they were when it ended
  SceUInt left = 0;                       // microseconds of its timeout left when it ended
};

// A wait for the next vertical blank.
inline ThreadWait OneVblank() {
  ThreadWait wait;
  wait.kind = ThreadWait::Kind::kVblank;
  wait.vblanks = 1;
  return wait;
}

struct GuestThread {
  enum class State { Dormant, Ready, Running, Waiting };

  SceUID id = 0;
  std::string name;
  ThreadEntry entry;
  int priority = 0;
  int initialPriority = 0;  // a start puts it back
  std::size_t stackSize = 0;
  Module* module = nullptr;
  State state = State::Dormant;
  bool startRoutine = false;  // the loader's thread for a module's start: no module may start it
  bool terminate = false;
  ThreadWait wait;
  int wakeupCount = 0;  // wakeups sent while it was not sleeping, each ending one sleep at once
  bool deleteWhenEnded = false;
  std::uint64_t readyOrder = 0;         // its place among the ready threads of its priority
  std::uint64_t ranSinceWait = 0;       // console cycles it ran since it last waited
  bool reportedBusy = false;            // its run of a whole frame without waiting was reported
  std::vector<std::uint8_t> arguments;  // a native module's thread: its start arguments
  std::uint32_t stack = 0;              // a console module's thread: its stack in user RAM
  std::uint32_t argumentAddress = 0;    // and its start arguments, copied onto that stack
  std::uint32_t argumentLength = 0;
  std::unique_ptr<Fiber> fiber;           // a native module's thread: its stack
  bool fiberEntered = false;              // its stack holds frames to unwind when it is ended
  std::unique_ptr<MipsThreadState> mips;  // a console module's thread: its registers and stack

  GuestThread();
  ~GuestThread();
  bool OnMipsCore() const { return entry.guest != 0; }
};

class Scheduler {
 public:
  explicit Scheduler(Machine& machine) : machine_(machine) {
    threads_.reserve(kMaxThreads);
    live_.reserve(kMaxThreads);
  }
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Smallest stack a native module's thread gets, whatever it asks for: host code needs more than
  // the console's. Its pages are only taken when touched.
  static constexpr std::size_t kMinimumHostStack = 8 * 1024 * 1024;
  // Threads a machine holds at once, running, waiting or dormant but not yet gone with their
  // module: more fail to be created, as on the console when its thread table is full.
  static constexpr std::size_t kMaxThreads = 256;
  // The priorities a user module's threads may have.
  static constexpr int kHighestUserPriority = 0x08;
  static constexpr int kLowestUserPriority = 0x77;
  // The priority the loader starts a module's start routine at, and the one the host takes the
  // game's main thread to have.
  static constexpr int kStartPriority = 0x20;
  static constexpr int kGamePriority = 0x20;

  // A user thread: its priority in the user range.
  SceUID Create(const char* name, ThreadEntry entry, int priority, int stackSize, Module* module);
  // The loader's thread for the module's start routine.
  SceUID CreateStartThread(ThreadEntry entry, int stackSize, Module& module);
  // Starts a thread; a start thread only when the loader asks (`byLoader`), as modules never can.
  int Start(SceUID id, const void* arguments, SceSize length, bool byLoader = false);
  // Removes a dormant thread, giving back its stack and table row.
  int Delete(SceUID id);
  // The thread with this id, dormant or not, or null.
  GuestThread* Find(SceUID id);
  // The thread with this id as a module's call may name it: not a start thread the loader has not
  // started, which is the loader's own. Null otherwise.
  GuestThread* FindForModule(SceUID id);
  // The module's start thread while it exists, or null.
  GuestThread* StartThreadOf(const Module* module);

  // Runs ready threads, highest priority first, until the console clock reaches `end` or none can
  // run before it; delays and timeouts that end meanwhile make their threads ready on time.
  void RunUntil(std::uint64_t end);
  // The vertical blank: threads waiting for it whose count is done become ready.
  void WakeVblankWaiters();

  // Called on a guest thread: it waits as `wait` says until something ends the wait. A console
  // module's thread stops at its call (which is made again when it runs, to collect the result);
  // a native one returns when it runs again.
  void Block(GuestThread& self, ThreadWait wait);
  // Ends a thread's wait with `result`: it is ready again.
  void Release(GuestThread& thread, int result);
  // Called on a guest thread: it stays ready but lets the other ready threads of its priority run
  // first.
  void Yield(GuestThread& self);
  // The threads waiting on `object`, in the order they are served: by priority when `byPriority`,
  // else in the order they began to wait. Valid until the next call.
  std::span<GuestThread* const> WaitersOn(SceUID object, bool byPriority);
  // Whether a thread other than `self` waits on the object.
  bool AnyWaitingOn(SceUID object, const GuestThread* self) const;
  // The object went away: threads waiting for it end their wait with the console's error.
  void ObjectDeleted(SceUID object);
  // A thread's priority changed: its place among the ready threads is behind its new equals.
  void PriorityChanged(GuestThread& thread);

  // Whether a thread that must run before `self` is ready: one of higher priority.
  bool PreemptionDue(const GuestThread& self) const { return readied_ && HigherReady(self); }
  // Delays and timeouts that ended by the clock's `now` make their threads ready.
  void EndDueTimers(std::uint64_t now);
  // The earliest cycle a delay or timeout ends at, if any thread waits on one.
  std::optional<std::uint64_t> NextTimer() const;
  // Called on a native module's thread after each service: it gives the core up when a higher
  // priority thread is ready or the time it was given is spent.
  void AfterNativeService(GuestThread& self);

  // Ends the threads of one module, or of every module, unwinding the stacks of native ones.
  void TerminateThreadsOf(const Module* module);
  // Forgets the threads of a module that is gone, making room for new ones.
  void ForgetThreadsOf(const Module* module);
  void TerminateAll();

  std::size_t LiveThreadCount() const;
  // The threads started and not dormant, in no order.
  std::span<GuestThread* const> LiveThreads() const { return live_; }

 private:
  static void FiberEntry(void* thread);
  SceUID Add(const char* name, ThreadEntry entry, int priority, int stackSize, Module* module);
  void RunNativeThread(GuestThread& thread);
  void RunOne(GuestThread& thread);
  GuestThread* PickReady() const;
  bool HigherReady(const GuestThread& self) const;
  void MakeReady(GuestThread& thread);
  // Makes each thread of due_ ready with its result, in the order they began to wait.
  void ReleaseDue(bool timers);
  // Leaves a native thread's stack for the scheduler's; unwinds it when it is being ended.
  void SwitchOut(GuestThread& self);
  void Terminate(GuestThread& thread);
  void Ended(GuestThread& thread);
  void DropDormant();

  Machine& machine_;
  std::vector<std::unique_ptr<GuestThread>> threads_;
  std::vector<GuestThread*> live_;  // those not dormant: the only ones a pick looks at
  SceUID nextId_ = 0x04000001;
  std::uint64_t nextOrder_ = 0;
  std::vector<GuestThread*> waiters_;  // kept, so handing over allocates nothing
  std::vector<GuestThread*> due_;      // the same for the waits a moment ends
  bool readied_ = false;               // a thread became ready since the running one was picked
  std::uint64_t runEnd_ = 0;           // the cycle the running thread must stop at
};

}  // namespace host
