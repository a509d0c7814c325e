// The 32-bit guest address space: video memory and the regions of loaded modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "memory/cached_memory.h"

namespace host {

inline constexpr std::uint32_t kVramAddress = 0x04000000;
inline constexpr std::uint32_t kVramUncachedAddress = 0x44000000;
inline constexpr std::uint32_t kVramSize = 2 * 1024 * 1024;
inline constexpr std::uint32_t kUserRamAddress = 0x08800000;
inline constexpr std::uint32_t kUserRamSize = 24 * 1024 * 1024;
// The first 16 KiB of user RAM belong to the system; modules start after them.
inline constexpr std::uint32_t kFirstModuleAddress = 0x08804000;

// An address a console module's code hands over. It names only guest memory itself: user RAM's
// own blocks and video memory, in either view; never the host memory of a native module mapped
// into the address map, whatever its number.
struct ModuleAddress {
  std::uint32_t value;
};

class GuestMemory {
 public:
  GuestMemory();

  // Host bytes behind [address, address + size), or nullptr when any of it is unmapped.
  std::uint8_t* Translate(std::uint32_t address, std::uint32_t size);
  // The mapped bytes from `address` to the end of its region; empty when it is unmapped.
  std::span<std::uint8_t> MappedFrom(std::uint32_t address);
  // The same for an address from a console module: null or empty outside guest memory itself.
  std::uint8_t* Translate(ModuleAddress address, std::uint32_t size);
  std::span<std::uint8_t> MappedFrom(ModuleAddress address);
  // Guest address of a host byte inside a mapped region.
  std::optional<std::uint32_t> GuestAddressOf(const void* hostPointer) const;
  // Guest address for a pointer a plug-in hands over: its own memory, or a video-memory address
  // it got from the console.
  std::optional<std::uint32_t> AddressFromGuestPointer(const void* pointer) const;

  // Maps host memory into user RAM; returns its guest address, or nothing when RAM is full.
  std::optional<std::uint32_t> Map(void* host, std::uint32_t size);
  void Unmap(void* host);
  // Takes `size` bytes of user RAM itself, zeroed, at an address aligned to `alignment` (a power
  // of two); for console modules, whose code reaches memory by guest address.
  std::optional<std::uint32_t> Allocate(std::uint32_t size, std::uint32_t alignment);
  void Free(std::uint32_t address);
  // User RAM's own bytes, made on first use.
  std::uint8_t* UserRam() { return UserRamArea().host(); }
  // User RAM and video memory as the CPU's data cache sees them, for the core's views.
  CachedMemory& UserRamArea();
  CachedMemory& VramArea() { return vram_; }

  std::uint8_t* Vram() { return vram_.host(); }
  const std::uint8_t* Vram() const { return vram_.host(); }

  // The data cache's side of guest memory, by guest address (either view); ranges outside user
  // RAM and video memory are left alone.
  void Writeback(std::uint32_t address, std::uint32_t size);
  void Invalidate(std::uint32_t address, std::uint32_t size);
  // Each returns the lines it went through: the pages that may hold dirty lines, and for the
  // invalidate every page the CPU touched too.
  std::uint64_t WritebackAll();
  std::uint64_t WritebackInvalidateAll();
  // A copy the system makes through the CPU's cache for a console module: its input (a load) or
  // its output (a store).
  void CpuAccess(std::uint32_t address, std::uint32_t size, bool store);
  // Only for measuring what modelling the cache costs.
  void StopModellingDataCache() {
    vram_.StopModelling();
    UserRamArea().StopModelling();
  }
  struct DirtyByte {
    std::uint32_t address;  // in the cached view
    int owner;
  };
  // The first byte of the range that memory does not hold as the CPU stored it.
  std::optional<DirtyByte> FirstDirty(std::uint32_t address, std::uint32_t size) const;

 private:
  struct Region {
    std::uint32_t address;
    std::uint8_t* host;
    std::uint32_t size;
    std::uint32_t reserved;  // the span of addresses it holds: size rounded up to whole pages
  };
  struct AreaRange {
    CachedMemory* area;
    std::uint32_t offset;
    std::uint32_t base;  // the area's cached address
  };
  std::optional<AreaRange> AreaOf(std::uint32_t address) const;
  // Calls `work` with the area and the offsets of each part of [address, address + size), in
  // either view, that lies in video memory or in user RAM's own blocks: a cache range is worked
  // wherever it starts.
  template <typename Work>
  void ForEachCachedPart(std::uint32_t address, std::uint32_t size, Work work);

  // The lowest free address with room for `size` bytes at `alignment`.
  std::optional<std::uint32_t> FindFree(std::uint32_t size, std::uint32_t alignment) const;
  void Insert(const Region& region);

  CachedMemory vram_;
  std::vector<Region> regions_;  // sorted by address
  std::unique_ptr<CachedMemory> userRam_;
};

// The cached address of either view of user RAM or video memory, which name the same bytes; any
// other address as it is.
std::uint32_t CachedAddress(std::uint32_t address);

// Offset into video memory of a cached or uncached video address.
std::optional<std::uint32_t> VramOffset(std::uint32_t address);

}  // namespace host
