/*
 * Runs a function on a stack of its own with ucontext switches. The constructor maps the stack and
 * prepares a context that enters Start, SwitchIn swaps the host's context for the fiber's, and
 * SwitchOut swaps back. Every switch is wrapped in the address sanitizer's start and finish calls,
 * which do nothing without it, so the sanitizer follows which stack is live.
 */
#include "machine/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FIBER_ASAN 1
#endif
#endif

#ifdef FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace host {

namespace {

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void StartSwitch(void** fakeStackSave, const void* bottom, std::size_t size) {
#ifdef FIBER_ASAN
  __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#else
  (void)fakeStackSave, (void)bottom, (void)size;
#endif
}

void FinishSwitch(void* fakeStack, const void** oldBottom, std::size_t* oldSize) {
#ifdef FIBER_ASAN
  __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
#else
  (void)fakeStack, (void)oldBottom, (void)oldSize;
#endif
}

}  // namespace

Fiber::Fiber(std::size_t stackSize, Entry entry, void* argument)
    : entry_(entry), argument_(argument) {
  const std::size_t page = PageSize();
  // The size is rounded up to whole pages, and one more page is added for the guard: with
  // 4096-byte pages, a request of 10000 gives a 12288-byte stack in a 16384-byte mapping.
  stackSize_ = (stackSize + page - 1) / page * page;
  mappingSize_ = stackSize_ + page;
  // Untouched pages cost nothing, so a large stack is cheap until it is used.
  void* mapping = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  // On failure mapping_ and stack_ stay null, so Valid is false and the destructor unmaps nothing.
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  mprotect(mapping_, page, PROT_NONE);  // the guard page below the stack
  stack_ = static_cast<std::uint8_t*>(mapping_) + page;
  getcontext(&fiberContext_);
  fiberContext_.uc_stack.ss_sp = stack_;
  fiberContext_.uc_stack.ss_size = stackSize_;
  fiberContext_.uc_link = nullptr;
  const auto self = reinterpret_cast<std::uintptr_t>(this);
  // makecontext passes int-sized arguments, so the object's address travels as its low and high 32
  // bits, and Start joins them again.
  makecontext(&fiberContext_, reinterpret_cast<void (*)()>(&Fiber::Start), 2,
              static_cast<unsigned>(self & 0xFFFFFFFFu), static_cast<unsigned>(self >> 32));
}

Fiber::~Fiber() {
  if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
}

void Fiber::Start(unsigned low, unsigned high) {
  auto* fiber = reinterpret_cast<Fiber*>((std::uintptr_t{high} << 32) | low);
  fiber->ArrivedInFiber();
  fiber->entry_(fiber->argument_);
  // The entry ends by switching out for good; it never returns here.
}

// Records the host stack's bounds as the sanitizer reports them, and SwitchOut hands these back
// when leaving the fiber.
void Fiber::ArrivedInFiber() { FinishSwitch(fiberFakeStack_, &hostStackBottom_, &hostStackSize_); }

void Fiber::SwitchIn() {
  StartSwitch(&hostFakeStack_, stack_, stackSize_);
  swapcontext(&hostContext_, &fiberContext_);
  FinishSwitch(hostFakeStack_, nullptr, nullptr);
}

void Fiber::SwitchOut(bool finished) {
  // A finished fiber's fake stack is released rather than kept.
  StartSwitch(finished ? nullptr : &fiberFakeStack_, hostStackBottom_, hostStackSize_);
  swapcontext(&fiberContext_, &hostContext_);
  ArrivedInFiber();
}

}  // namespace host
