/*
 * Checks how GuestMemory turns guest addresses into host pointers. Video memory is reached at the
 * same bytes through its cached address and that address plus 0x40000000, and a range that leaves
 * a mapped area or wraps past 32 bits is refused. Host blocks are mapped in and found again from a
 * pointer, user RAM is handed out first-fit with alignment, and cache ranges reach a dirty line
 * wherever they start.
 */
#include "memory/guest_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

using host::GuestMemory;

TEST(GuestMemory, BothViewsOfVideoMemoryReachTheSameBytes) {
  GuestMemory memory;
  std::uint8_t* cached = memory.Translate(0x04000010, 4);
  std::uint8_t* uncached = memory.Translate(0x44000010, 4);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached, uncached);
  EXPECT_EQ(cached, memory.Vram() + 0x10);
}

TEST(GuestMemory, AddressesOutsideTheMapAreRefused) {
  GuestMemory memory;
  // Only 2 of the 4 bytes asked for lie inside video memory, so a range that starts inside but
  // ends outside is refused as a whole.
  EXPECT_EQ(memory.Translate(0x04000000 + host::kVramSize - 2, 4), nullptr);  // runs off the end
  EXPECT_EQ(memory.Translate(0x04200000, 1), nullptr);
  EXPECT_EQ(memory.Translate(0x00000000, 1), nullptr);
  EXPECT_EQ(memory.Translate(0x08800000, 1), nullptr);  // user RAM with nothing mapped
  // 0xFFFFFFFC plus 8 passes 32 bits; the range is refused rather than wrapping round to low
  // addresses.
  EXPECT_EQ(memory.Translate(0xFFFFFFFC, 8), nullptr);
}

TEST(GuestMemory, MappedHostMemoryTranslatesBothWays) {
  GuestMemory memory;
  std::uint8_t block[100] = {};
  const auto address = memory.Map(block, sizeof block);
  ASSERT_TRUE(address);
  EXPECT_EQ(memory.GuestAddressOf(block + 40), *address + 40);
  // Offset 40 plus 60 bytes ends exactly at the block's 100th byte, so it translates; 61 runs one
  // byte past and is refused.
  EXPECT_EQ(memory.Translate(*address + 40, 60), block + 40);
  EXPECT_EQ(memory.Translate(*address + 40, 61), nullptr);
  EXPECT_EQ(memory.GuestAddressOf(block + 100), std::nullopt);
  memory.Unmap(block);
  EXPECT_EQ(memory.Translate(*address, 1), nullptr);
}

TEST(GuestMemory, AllocatedUserRamIsFirstFitAlignedAndSeenThroughBothViews) {
  GuestMemory memory;
  const auto first = memory.Allocate(100, 16);
  const auto second = memory.Allocate(0x2000, 0x10000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, host::kFirstModuleAddress);
  EXPECT_EQ(*second % 0x10000, 0u);
  EXPECT_EQ(memory.Translate(*first, 100), memory.UserRam() + (*first - host::kUserRamAddress));
  EXPECT_EQ(memory.Translate(*first + 0x40000000, 4), memory.Translate(*first, 4));
  EXPECT_EQ(memory.Translate(*first, 101), nullptr);
  memory.Free(*first);
  EXPECT_EQ(memory.Translate(*first, 1), nullptr);
  // With the 100-byte block freed, a 0x1000-byte request lands back at the first module address,
  // the first room large enough.
  EXPECT_EQ(memory.Allocate(0x1000, 16), host::kFirstModuleAddress) << "freed room is reused";
  EXPECT_EQ(memory.Allocate(host::kUserRamSize, 16), std::nullopt);
}

TEST(GuestMemory, ACacheRangeWorksEveryBlockItCoversWhereverItStarts) {
  // A cached store into the second block's first line, then a range that covers that line but
  // starts before the block: in free user RAM, in the first block, in the uncached view, or in
  // kernel RAM below user RAM.
  const struct {
    const char* name;
    std::int64_t startBeforeLine;  // bytes before the line, or from user RAM's start when < 0
    bool uncachedView;
  } cases[] = {
      {"from free RAM between the blocks", 0x100, false},
      {"from inside the first block", 0x1100, false},
      {"through the uncached view", 0x100, true},
      {"from kernel RAM below user RAM", -0x40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool invalidate : {false, true}) {
      GuestMemory memory;
      const auto first = memory.Allocate(0x1000, 16);
      const auto second = memory.Allocate(0x1000, 0x4000);
      ASSERT_TRUE(first && second);
      // With more than 0x1200 bytes between the starts, a start 0x100 before the second block lies
      // past the first block's 0x1000 bytes, in free RAM.
      ASSERT_GT(*second - *first, 0x1200u) << "free RAM lies between the blocks";
      host::CachedMemory::SetStorer(3);
      std::uint8_t* cached = memory.UserRamArea().cachedView() + (*second - host::kUserRamAddress);
      const std::uint32_t word = 0x11223344;
      std::memcpy(cached + 8, &word, 4);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      ASSERT_TRUE(memory.FirstDirty(*second, 64));
      const std::uint32_t start =
          c.startBeforeLine < 0
              ? host::kUserRamAddress + static_cast<std::uint32_t>(c.startBeforeLine)
              : *second - static_cast<std::uint32_t>(c.startBeforeLine);
      // The range always ends at the line's end, 64 bytes past the second block; a start 0x100
      // before gives a size of 0x140.
      const std::uint32_t size = *second + 64 - start;
      const std::uint32_t view = c.uncachedView ? 0x40000000 : 0;
      if (invalidate) {
        memory.Invalidate(start + view, size);
      } else {
        memory.Writeback(start + view, size);
      }
      EXPECT_FALSE(memory.FirstDirty(*second, 64)) << (invalidate ? "invalidate" : "writeback");
    }
  }
}

}  // namespace
