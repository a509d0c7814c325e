// The data cache's model: cached stores stay dirty until a writeback covers their whole line;
// uncached stores and writes by the host reach memory at once.
#include "memory/cached_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using host::CachedMemory;

constexpr std::uint32_t kSize = 4 * CachedMemory::kPageSize;

void Store(std::uint8_t* view, std::uint32_t offset, std::uint32_t value) {
  std::memcpy(view + offset, &value, 4);
}

std::optional<std::uint32_t> FirstDirty(const CachedMemory& memory, std::uint32_t offset,
                                        std::uint32_t size) {
  const auto dirty = memory.FirstDirty(offset, size);
  if (!dirty) return std::nullopt;
  return dirty->offset;
}

TEST(CachedMemory, ACachedStoreIsDirtyUntilAWritebackCoversItsLine) {
  CachedMemory memory(kSize);
  EXPECT_FALSE(memory.MayHoldDirtyLines());
  CachedMemory::SetStorer(7);
  Store(memory.cachedView(), 0x1010, 0x12345678);
  // The CPU and the host see the store; memory as the engine reads it does not have it yet.
  EXPECT_EQ(memory.host()[0x1010], 0x78);
  EXPECT_EQ(FirstDirty(memory, 0x1000, 0x40), 0x1010u);
  EXPECT_EQ(memory.FirstDirty(0x1000, 0x40)->owner, 7);
  EXPECT_EQ(FirstDirty(memory, 0x1014, 0x10), std::nullopt);  // the rest of the line is as stored
  // A writeback of one byte of the line writes back all of it.
  memory.Writeback(0x103F, 1);
  EXPECT_EQ(FirstDirty(memory, 0, kSize), std::nullopt);
  // The page stays open to the CPU: the next store is seen without another fault.
  Store(memory.cachedView(), 0x1040, 1);
  EXPECT_EQ(FirstDirty(memory, 0, kSize), 0x1040u);
  memory.Writeback(0x1000, 0x40);  // the line before
  EXPECT_EQ(FirstDirty(memory, 0, kSize), 0x1040u);
  memory.WritebackAll();
  EXPECT_EQ(FirstDirty(memory, 0, kSize), std::nullopt);
}

TEST(CachedMemory, UncachedStoresAndHostWritesReachMemoryAtOnce) {
  CachedMemory memory(kSize);
  Store(memory.uncachedView(), 0x2000, 5);
  EXPECT_EQ(FirstDirty(memory, 0, kSize), std::nullopt);
  // A cached store, then an uncached one to the same page: the first stays dirty.
  Store(memory.cachedView(), 0x2100, 6);
  Store(memory.uncachedView(), 0x2200, 7);
  EXPECT_EQ(FirstDirty(memory, 0x2000, 0x1000), 0x2100u);
  EXPECT_EQ(FirstDirty(memory, 0x2200, 4), std::nullopt);
  memory.Writeback(0x2100, 4);
  EXPECT_EQ(FirstDirty(memory, 0, kSize), std::nullopt);
  // A service writes memory: what it wrote is there for the engine.
  Store(memory.cachedView(), 0x2300, 8);
  memory.Writeback(0x2300, 4);
  Store(memory.host(), 0x2300, 9);
  memory.AfterMemoryWrite(0x2300, 4);
  EXPECT_EQ(FirstDirty(memory, 0, kSize), std::nullopt);
}

TEST(CachedMemory, AHostWriteOverADirtyLineLeavesItDirty) {
  CachedMemory memory(kSize);
  Store(memory.cachedView(), 0x3000, 1);
  // The engine draws over the line: the CPU's line would still overwrite it later.
  memory.BeforeMemoryWrite(0x3000, 0x40);
  std::memset(memory.host() + 0x3000, 0xAB, 0x40);
  memory.AfterMemoryWrite(0x3000, 0x40);
  EXPECT_EQ(FirstDirty(memory, 0x3000, 0x40), 0x3000u);
  memory.Writeback(0x3000, 0x40);
  EXPECT_EQ(FirstDirty(memory, 0, kSize), std::nullopt);
}

TEST(CachedMemory, AFaultOutsideTheViewsStillEndsTheProcess) {
  CachedMemory memory(kSize);
  EXPECT_DEATH(
      {
        volatile std::uint8_t* nowhere = nullptr;
        *nowhere = 1;
      },
      "");
}

}  // namespace
