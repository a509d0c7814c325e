// The 32-bit guest address space: video memory and the regions of loaded modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

inline constexpr std::uint32_t kVramAddress = 0x04000000;
inline constexpr std::uint32_t kVramUncachedAddress = 0x44000000;
inline constexpr std::uint32_t kVramSize = 2 * 1024 * 1024;
inline constexpr std::uint32_t kUserRamAddress = 0x08800000;
inline constexpr std::uint32_t kUserRamSize = 24 * 1024 * 1024;

class GuestMemory {
 public:
  GuestMemory();

  // Host bytes behind [address, address + size), or nullptr when any of it is unmapped.
  std::uint8_t* Translate(std::uint32_t address, std::uint32_t size);
  // Guest address of a host byte inside a mapped region.
  std::optional<std::uint32_t> GuestAddressOf(const void* hostPointer) const;
  // Guest address for a pointer a plug-in hands over: its own memory, or a video-memory address
  // it got from the console.
  std::optional<std::uint32_t> AddressFromGuestPointer(const void* pointer) const;

  // Maps host memory into user RAM; returns its guest address, or nothing when RAM is full.
  std::optional<std::uint32_t> Map(void* host, std::uint32_t size);
  void Unmap(void* host);

  std::uint8_t* Vram() { return vram_.data(); }
  const std::uint8_t* Vram() const { return vram_.data(); }

 private:
  struct Region {
    std::uint32_t address;
    std::uint8_t* host;
    std::uint32_t size;
  };
  std::vector<std::uint8_t> vram_;
  std::vector<Region> regions_;
  std::uint32_t nextUserAddress_ = kUserRamAddress;
};

// Offset into video memory of a cached or uncached video address.
std::optional<std::uint32_t> VramOffset(std::uint32_t address);

}  // namespace host
