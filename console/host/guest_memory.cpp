/*
 * Translates 32-bit guest addresses to host bytes and back. It covers a video-memory buffer
 * reached through a cached and an uncached base, and host buffers mapped into user RAM one after
 * another in page-rounded steps. Lookups walk the region list in order; Map only appends, and the
 * next user address never goes down, even after Unmap.
 */
#include "guest_memory.h"

#include <algorithm>

namespace host {

namespace {
constexpr std::uint32_t kPageSize = 0x1000;

bool Contains(std::uint32_t start, std::uint32_t size, std::uint32_t address,
              std::uint32_t length) {
  // A 64-bit end keeps address + length from wrapping: 0xFFFFFFF0 plus 0x20 exceeds any region
  // instead of landing near 0.
  const std::uint64_t end = std::uint64_t{address} + length;
  return address >= start && end <= std::uint64_t{start} + size;
}
}  // namespace

std::optional<std::uint32_t> VramOffset(std::uint32_t address) {
  for (std::uint32_t base : {kVramAddress, kVramUncachedAddress}) {
    if (address >= base && address - base < kVramSize) return address - base;
  }
  return std::nullopt;
}

GuestMemory::GuestMemory() : vram_(kVramSize, 0) {}

std::uint8_t* GuestMemory::Translate(std::uint32_t address, std::uint32_t size) {
  if (auto offset = VramOffset(address)) {
    if (Contains(0, kVramSize, *offset, size)) return vram_.data() + *offset;
    return nullptr;
  }
  for (const Region& region : regions_) {
    if (Contains(region.address, region.size, address, size)) {
      return region.host + (address - region.address);
    }
  }
  return nullptr;
}

std::optional<std::uint32_t> GuestMemory::GuestAddressOf(const void* hostPointer) const {
  const auto* byte = static_cast<const std::uint8_t*>(hostPointer);
  for (const Region& region : regions_) {
    if (byte >= region.host && byte < region.host + region.size) {
      return region.address + static_cast<std::uint32_t>(byte - region.host);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> GuestMemory::AddressFromGuestPointer(const void* pointer) const {
  if (auto address = GuestAddressOf(pointer)) return address;
  const auto value = reinterpret_cast<std::uintptr_t>(pointer);
  // A pointer value past 32 bits cannot be a guest address; below that, it counts only when it
  // lands in video memory.
  if (value <= 0xFFFFFFFFu && VramOffset(static_cast<std::uint32_t>(value))) {
    return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> GuestMemory::Map(void* host, std::uint32_t size) {
  const std::uint32_t used = nextUserAddress_ - kUserRamAddress;
  // Size 0x1800 takes 0x2000 of address space; size 0 rounds to 0 and is refused.
  const std::uint32_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
  if (rounded == 0 || rounded > kUserRamSize - used) return std::nullopt;
  const std::uint32_t address = nextUserAddress_;
  // The region keeps the unrounded size, so Translate refuses the page padding.
  regions_.push_back({address, static_cast<std::uint8_t*>(host), size});
  nextUserAddress_ += rounded;
  return address;
}

void GuestMemory::Unmap(void* host) {
  std::erase_if(regions_, [host](const Region& region) { return region.host == host; });
}

}  // namespace host
