// A stack of its own for a native module's thread, switched to and from on the calling host
// thread with no kernel involved. The stack is mapped with a guard page below it, so an overflow
// faults instead of overwriting other memory.
#pragma once

#include <ucontext.h>

#include <cstddef>

namespace host {

class Fiber {
 public:
  using Entry = void (*)(void* argument);

  // Null stack on failure: check Valid().
  Fiber(std::size_t stackSize, Entry entry, void* argument);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  bool Valid() const { return stack_ != nullptr; }
  // From the host thread: runs the fiber until it switches out.
  void SwitchIn();
  // From inside the fiber: goes back to where SwitchIn was called. `finished` when the fiber will
  // never be switched in again.
  void SwitchOut(bool finished = false);

 private:
  static void Start(unsigned low, unsigned high);
  void ArrivedInFiber();

  Entry entry_;
  void* argument_;
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  void* stack_ = nullptr;
  std::size_t stackSize_ = 0;
  ucontext_t fiberContext_{};
  ucontext_t hostContext_{};
  // What the address sanitizer needs to follow the switches; unused without it.
  void* hostFakeStack_ = nullptr;
  void* fiberFakeStack_ = nullptr;
  const void* hostStackBottom_ = nullptr;
  std::size_t hostStackSize_ = 0;
};

}  // namespace host
