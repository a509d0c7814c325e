// Guest threads, one running at a time as on the console's single core. A native module's thread
// runs on a stack of its own that the host thread driving the machine switches to (a fiber); a
// console module's thread is a saved register context on the MIPS core. A thread gives the core
// up only by blocking (for the vertical blank, a kernel object or a wakeup) or by ending.
#pragma once

#include <cstdint>
#include <memory>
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

// A thread's wait for a kernel object, a wakeup or a sample: what it waits for and how long.
struct ObjectWait {
  bool active = false;  // a console module's call made again after a wake is the same wait
  SceUID object = 0;
  int framesLeft = -1;  // vertical blanks before it times out; -1: no timeout
  int startFrame = 0;
  bool timedOut = false;
  bool deleted = false;  // the object went away while it waited
};

struct GuestThread {
  enum class State { Dormant, Ready, Running, WaitingVblank, WaitingObject, Ended };

  SceUID id = 0;
  std::string name;
  ThreadEntry entry;
  int priority = 0;
  std::size_t stackSize = 0;
  Module* module = nullptr;
  State state = State::Dormant;
  int vblanksToWait = 0;  // vertical blanks left before a waiting thread is ready again
  bool terminate = false;
  ObjectWait wait;
  int wakeupCount = 0;  // wakeups sent while it was not sleeping, each ending one sleep at once
  bool deleteWhenEnded = false;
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
  // Threads a machine holds at once, running, waiting or ended but not yet gone with their
  // module: more fail to be created, as on the console when its thread table is full.
  static constexpr std::size_t kMaxThreads = 256;

  SceUID Create(const char* name, ThreadEntry entry, int priority, int stackSize, Module* module);
  int Start(SceUID id, const void* arguments, SceSize length);
  // Removes a thread that is not started or has ended, giving back its stack and table row.
  int Delete(SceUID id);
  // The thread with this id, ended or not, or null.
  GuestThread* Find(SceUID id);

  // Runs every ready thread, lowest priority number first, until none is ready.
  void RunReadyThreads();
  // The vertical blank: threads waiting for it become ready.
  void WakeVblankWaiters();

  // Called on a guest thread: gives up the core until the next vertical blank, or until `count`
  // of them have passed.
  void WaitVblank(GuestThread& self, int count = 1);
  // Called on a guest thread: gives up the core until WakeObjectWaiters, or until its wait's
  // frames have passed (it then is marked timed out). A console module's thread stops at the
  // call; a native one returns when it runs again.
  void WaitObject(GuestThread& self);
  // Something threads wait for changed: each waiting one runs again and checks, by priority.
  void WakeObjectWaiters();
  // Whether a thread other than `self` waits on the object.
  bool AnyWaitingOn(SceUID object, const GuestThread* self) const;
  // The object went away: threads waiting for it wake to fail.
  void ObjectDeleted(SceUID object);

  // Ends the threads of one module, or of every module, unwinding the stacks of native ones.
  void TerminateThreadsOf(const Module* module);
  // Forgets the ended threads of a module that is gone, making room for new ones.
  void ForgetThreadsOf(const Module* module);
  void TerminateAll();

  std::size_t LiveThreadCount() const;
  // The threads not ended, in no order.
  std::span<GuestThread* const> LiveThreads() const { return live_; }

 private:
  static void FiberEntry(void* thread);
  void RunNativeThread(GuestThread& thread);
  void Terminate(GuestThread& thread);
  void DropEnded();

  Machine& machine_;
  std::vector<std::unique_ptr<GuestThread>> threads_;
  std::vector<GuestThread*> live_;  // those not ended: the only ones a pick looks at
  SceUID nextId_ = 0x04000001;
};

}  // namespace host
