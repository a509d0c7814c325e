#include "support/heap_in_use.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_IN_USE_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_IN_USE_FROM_SANITIZER 1
#endif
#endif

#ifdef HEAP_IN_USE_FROM_SANITIZER
// The sanitizer runtime's own, declared here: GCC installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::size_t HeapInUse() {
#ifdef HEAP_IN_USE_FROM_SANITIZER
  // The sanitizer's allocator stands in for malloc's, which then counts nothing.
  return __sanitizer_get_current_allocated_bytes();
#else
  // Large blocks are mapped on their own, outside the arena.
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
#endif
}
