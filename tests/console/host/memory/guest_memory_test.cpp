#include "memory/guest_memory.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(memory.Translate(0x04000000 + host::kVramSize - 2, 4), nullptr);  // runs off the end
  EXPECT_EQ(memory.Translate(0x04200000, 1), nullptr);
  EXPECT_EQ(memory.Translate(0x00000000, 1), nullptr);
  EXPECT_EQ(memory.Translate(0x08800000, 1), nullptr);  // user RAM with nothing mapped
  EXPECT_EQ(memory.Translate(0xFFFFFFFC, 8), nullptr);
}

TEST(GuestMemory, MappedHostMemoryTranslatesBothWays) {
  GuestMemory memory;
  std::uint8_t block[100] = {};
  const auto address = memory.Map(block, sizeof block);
  ASSERT_TRUE(address);
  EXPECT_EQ(memory.GuestAddressOf(block + 40), *address + 40);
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
  EXPECT_EQ(memory.Allocate(0x1000, 16), host::kFirstModuleAddress) << "freed room is reused";
  EXPECT_EQ(memory.Allocate(host::kUserRamSize, 16), std::nullopt);
}

}  // namespace
