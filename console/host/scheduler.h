// Guest threads: each runs on a host thread of its own, but only the holder of the run token
// executes, as on the console's single core. A thread gives the token up only by blocking in the
// vertical-blank wait or by ending.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/kernel.h"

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

struct GuestThread {
  enum class State { Dormant, Ready, Running, WaitingVblank, Ended };

  SceUID id = 0;
  std::string name;
  ThreadEntry entry;
  int priority = 0;
  std::size_t stackSize = 0;
  Module* module = nullptr;
  State state = State::Dormant;
  int vblanksToWait = 0;  // vertical blanks left before a waiting thread is ready again
  bool terminate = false;
  bool hostStarted = false;
  std::vector<std::uint8_t> arguments;
  pthread_t handle{};
  std::condition_variable wake;
  std::unique_ptr<MipsThreadState> mips;  // a console module's thread: its registers and stack

  GuestThread();
  ~GuestThread();
  bool OnMipsCore() const { return entry.guest != 0; }
};

class Scheduler {
 public:
  explicit Scheduler(Machine& machine) : machine_(machine) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Smallest host stack a guest thread gets, whatever it asks for.
  static constexpr std::size_t kMinimumHostStack = 8 * 1024 * 1024;

  SceUID Create(const char* name, ThreadEntry entry, int priority, int stackSize, Module* module);
  int Start(SceUID id, const void* arguments, SceSize length);

  // Runs every ready thread, lowest priority number first, until none is ready.
  void RunReadyThreads();
  // The vertical blank: threads waiting for it become ready.
  void WakeVblankWaiters();

  // Called on a guest thread: gives up the token until the next vertical blank, or until
  // `count` of them have passed.
  void WaitVblank(GuestThread& self, int count = 1);

  // Ends the threads of one module, or of every module, and waits until they are gone.
  void TerminateThreadsOf(const Module* module);
  void TerminateAll();

  std::size_t LiveThreadCount() const;

 private:
  static void* HostEntry(void* self);
  void RunGuest(GuestThread& thread);
  void Terminate(GuestThread& thread, std::unique_lock<std::mutex>& lock);
  GuestThread* Find(SceUID id);

  Machine& machine_;
  mutable std::mutex mutex_;
  std::condition_variable driverWake_;
  GuestThread* running_ = nullptr;
  std::vector<std::unique_ptr<GuestThread>> threads_;
  SceUID nextId_ = 0x04000001;
};

}  // namespace host
