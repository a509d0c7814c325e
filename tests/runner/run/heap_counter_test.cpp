/*
 * Checks heap_counter against allocations whose count is known: operator new and C-library calls,
 * the Unicorn MIPS core as it opens, and a malloc made outside Start and Stop, which must not be
 * counted.
 */
#include "runner/run/heap_counter.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdlib>
#include <cstring>

namespace {

// Kept where the compiler must assume it is read, so no allocation below is left out.
void* volatile gKept = nullptr;

TEST(HeapCounter, CountsOperatorNewAndTheCLibrarysOwnAllocations) {
  heap_counter::Start();
  gKept = new int(7);
  delete static_cast<int*>(gKept);
  gKept = strdup("copied by the C library");
  std::free(gKept);
  gKept = std::calloc(4, 16);
  gKept = std::realloc(gKept, 4096);
  std::free(gKept);
  // One allocation each is expected for new, strdup, calloc and realloc. delete and free add
  // nothing.
  EXPECT_EQ(heap_counter::Stop(), 4);
}

TEST(HeapCounter, CountsTheMipsCoresAllocations) {
  heap_counter::Start();
  uc_engine* core = nullptr;
  ASSERT_EQ(
      uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &core),
      UC_ERR_OK);
  // Stopped before uc_close, so only what uc_open allocated is counted.
  const long counted = heap_counter::Stop();
  uc_close(core);
  EXPECT_GT(counted, 0);
}

TEST(HeapCounter, CountsNothingOutsideStartAndStop) {
  heap_counter::Start();
  EXPECT_EQ(heap_counter::Stop(), 0);
  gKept = std::malloc(64);
  std::free(gKept);
  heap_counter::Start();
  EXPECT_EQ(heap_counter::Stop(), 0);
}

}  // namespace
