// The data cache's model, both ways: cached stores stay dirty until a writeback puts their whole
// line into memory, over whatever others wrote there since; a cached load of a line others changed
// may return the CPU's old copy.
#include "memory/cached_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

using host::CachedMemory;
using host::CacheEvent;
using host::CacheWriter;

constexpr std::uint32_t kSize = 4 * CachedMemory::kPageSize;

// A fault's handler changes the model behind the compiler's back: the fences keep what a test
// reads of the model after the access.
void Store(std::uint8_t* view, std::uint32_t offset, std::uint32_t value) {
  std::memcpy(view + offset, &value, 4);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Volatile: a load whose word goes unused must still reach the view.
std::uint32_t Load(const std::uint8_t* view, std::uint32_t offset) {
  const std::uint32_t value = *reinterpret_cast<const volatile std::uint32_t*>(view + offset);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return value;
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

TEST(CachedMemory, UncachedStoresReachMemoryAtOnceAndServiceCopiesAreCachedStores) {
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
  // A service copies through the cache: what it wrote is dirty until written back.
  memory.CpuAccess(0x2300, 4, true);
  Store(memory.host(), 0x2300, 9);
  EXPECT_EQ(FirstDirty(memory, 0, kSize), 0x2300u);
  memory.Writeback(0x2300, 4);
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

// The other way: what others write under the CPU's lines. The area sits at user RAM's address, so
// the events carry guest addresses.
constexpr std::uint32_t kBase = 0x08800000;
constexpr std::uint32_t kLine = 0x1000;  // the line every case works on, in a page of its own

void EngineDraws(CachedMemory& memory, std::uint32_t offset, std::uint32_t value) {
  memory.BeforeMemoryWrite(offset, 4);
  Store(memory.host(), offset, value);
  memory.AfterMemoryWrite(offset, 4);
}

struct Seen {
  CacheEvent::Kind kind;
  CacheWriter writer;
  std::uint32_t address;
  bool operator==(const Seen&) const = default;
};

TEST(CachedMemory, WhatOthersWriteUnderTheCpusLinesIsReportedAndTheConsolesBytesAreKept) {
  using Kind = CacheEvent::Kind;
  const struct {
    const char* name;
    std::uint32_t (*act)(CachedMemory& memory);  // returns the word the case observes
    std::uint32_t observed;
    std::vector<Seen> events;
  } cases[] = {
      {"a writeback puts the CPU's line over the engine's pixels: memory shows its old word",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         EngineDraws(m, kLine + 4, 0xE);
         m.Writeback(kLine, 4);
         return Load(m.host(), kLine + 4);
       },
       0,
       {{Kind::kWritebackCovered, CacheWriter::kGraphicsEngine, kBase + kLine}}},
      {"until then the engine and the display see their own pixels",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         EngineDraws(m, kLine + 4, 0xE);
         return Load(m.host(), kLine + 4);
       },
       0xE,
       {}},
      {"so does a writeback of everything",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         EngineDraws(m, kLine + 4, 0xE);
         m.WritebackAll();
         return Load(m.host(), kLine + 4);
       },
       0,
       {{Kind::kWritebackCovered, CacheWriter::kGraphicsEngine, kBase + kLine}}},
      {"a load of a clean line the engine changed: the host returns the new word",
       [](CachedMemory& m) {
         Load(m.cachedView(), kLine);
         EngineDraws(m, kLine, 0xE);
         return Load(m.cachedView(), kLine);
       },
       0xE,
       {{Kind::kStaleLoad, CacheWriter::kGraphicsEngine, kBase + kLine}}},
      {"a load of a dirty line the engine drew over returns the CPU's own copy",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         EngineDraws(m, kLine, 0xE);
         return Load(m.cachedView(), kLine);
       },
       1,
       {{Kind::kStaleLoad, CacheWriter::kGraphicsEngine, kBase + kLine}}},
      {"a load of a line an uncached store changed",
       [](CachedMemory& m) {
         Load(m.cachedView(), kLine);
         Store(m.uncachedView(), kLine + 8, 5);
         return Load(m.cachedView(), kLine + 8);
       },
       5,
       {{Kind::kStaleLoad, CacheWriter::kUncachedStore, kBase + kLine}}},
      {"an invalidate between the change and the load",
       [](CachedMemory& m) {
         Load(m.cachedView(), kLine);
         EngineDraws(m, kLine, 0xE);
         m.Invalidate(kLine + 63, 1);
         return Load(m.cachedView(), kLine);
       },
       0xE,
       {}},
      {"a load of a line the CPU never held",
       [](CachedMemory& m) {
         EngineDraws(m, kLine, 0xE);
         return Load(m.cachedView(), kLine);
       },
       0xE,
       {}},
      {"a writeback undoes uncached stores into a line the CPU holds dirty",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         Store(m.uncachedView(), kLine + 8, 7);
         Store(m.uncachedView(), kLine + 12, 8);
         m.Writeback(kLine, 4);
         return Load(m.host(), kLine + 12);
       },
       0,
       {{Kind::kUncachedStoreIntoDirtyLine, CacheWriter::kNone, kBase + 0x40000000 + kLine + 8},
        {Kind::kWritebackCovered, CacheWriter::kUncachedStore, kBase + kLine}}},
      {"so does one after the CPU touched the page again",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         Store(m.uncachedView(), kLine + 8, 7);
         Store(m.cachedView(), kLine + 4, 2);
         m.Writeback(kLine, 4);
         return Load(m.host(), kLine + 8);
       },
       0,
       {{Kind::kUncachedStoreIntoDirtyLine, CacheWriter::kNone, kBase + 0x40000000 + kLine + 8},
        {Kind::kWritebackCovered, CacheWriter::kUncachedStore, kBase + kLine}}},
      {"an uncached store into a written-back line stays",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         m.Writeback(kLine, 4);
         Store(m.uncachedView(), kLine + 8, 7);
         m.Writeback(kLine, 4);
         return Load(m.host(), kLine + 8);
       },
       7,
       {}},
      {"invalidating a dirty line drops the CPU's bytes",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         m.Invalidate(kLine, 4);
         return Load(m.cachedView(), kLine);
       },
       0,
       {}},
      {"invalidating a line the engine drew over leaves its pixels",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         EngineDraws(m, kLine + 4, 0xE);
         m.Invalidate(kLine, 4);
         m.WritebackAll();
         return Load(m.cachedView(), kLine + 4);
       },
       0xE,
       {}},
      {"a writeback-invalidate of everything forgets what the engine changed",
       [](CachedMemory& m) {
         Load(m.cachedView(), kLine);
         EngineDraws(m, kLine, 0xE);
         m.WritebackInvalidateAll();
         return Load(m.cachedView(), kLine);
       },
       0xE,
       {}},
      {"a service's copy into a line the engine drew over tracks the CPU's copy",
       [](CachedMemory& m) {
         Store(m.cachedView(), kLine, 1);
         EngineDraws(m, kLine, 0xE);
         m.CpuAccess(kLine + 4, 4, true);
         Store(m.host(), kLine + 4, 9);
         m.Writeback(kLine, 4);
         return Load(m.host(), kLine);
       },
       1,
       {{Kind::kWritebackCovered, CacheWriter::kGraphicsEngine, kBase + kLine}}},
  };
  for (const auto& c : cases) {
    CachedMemory memory(kSize, kBase);
    CachedMemory::SetStorer(4);
    EXPECT_EQ(c.act(memory), c.observed) << c.name;
    std::vector<Seen> events;
    for (const CacheEvent& event : memory.events()) {
      events.push_back({event.kind, event.writer, event.address});
      EXPECT_EQ(event.owner, 4) << c.name;
    }
    EXPECT_EQ(events, c.events) << c.name;
  }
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
