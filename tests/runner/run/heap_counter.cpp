// The C allocation functions are replaced, so allocations by C libraries (the core's) and by
// operator new alike are seen. Under AddressSanitizer, which must keep its own allocator, its
// allocation hook counts them instead.
#include "runner/run/heap_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_COUNTER_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_COUNTER_SANITIZER_HOOK 1
#endif
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void Count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#ifdef HEAP_COUNTER_SANITIZER_HOOK

// The sanitizer runtime's own, declared here: GCC installs no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*allocated)(const volatile void* memory, std::size_t size),
    void (*released)(const volatile void* memory));

namespace {

void OnAllocation(const volatile void* /*memory*/, std::size_t /*size*/) { Count(); }
void OnRelease(const volatile void* /*memory*/) {}

void InstallCounting() {
  static const int installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease);
  (void)installed;
}

}  // namespace

#else

// glibc's own entry points, under the names it exports for those that replace the public ones.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void __libc_free(void* memory);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size) noexcept {
  Count();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  Count();
  return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size) noexcept {
  Count();
  return __libc_realloc(memory, size);
}

void* reallocarray(void* memory, std::size_t count, std::size_t size) noexcept {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(memory, total);
}

void free(void* memory) noexcept { __libc_free(memory); }

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  Count();
  void* allocated = __libc_memalign(alignment, size);
  if (allocated == nullptr) return ENOMEM;
  *memory = allocated;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  Count();
  return __libc_valloc(size);
}

void* pvalloc(std::size_t size) noexcept {
  Count();
  return __libc_pvalloc(size);
}
}  // extern "C"

namespace {

// Nothing to install: the replacements count from the start.
void InstallCounting() {}

}  // namespace

#endif

namespace heap_counter {

void Start() {
  InstallCounting();
  allocations = 0;
  counting = true;
}

long Stop() {
  counting = false;
  return allocations.load();
}

}  // namespace heap_counter
