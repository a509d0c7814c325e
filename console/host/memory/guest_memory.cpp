/*
 * Maps 32-bit guest addresses onto host bytes for video memory and user RAM. Each has a cached
 * view and an uncached view 0x40000000 higher, and CachedAddress folds the two together. Video
 * memory is one fixed CachedMemory. User RAM is a CachedMemory made on first use, and its address
 * space is shared out as regions in a list kept sorted by address: blocks of user RAM itself from
 * Allocate, or host memory from Map. FindFree picks the addresses for both kinds, so regions do
 * not overlap. Only video memory and regions whose host pointer equals user RAM's bytes at the
 * same offset reach the cache model, through AreaOf and ForEachCachedPart.
 */
#include "memory/guest_memory.h"

#include <algorithm>
#include <new>

namespace host {

namespace {
constexpr std::uint32_t kPageSize = 0x1000;

// True when [address, address + length) lies inside [start, start + size). The end is summed in 64
// bits so it cannot wrap: address 0xFFFFFFF0 with length 0x20 gives end 0x100000010, not 0x10.
bool Contains(std::uint32_t start, std::uint32_t size, std::uint32_t address,
              std::uint32_t length) {
  const std::uint64_t end = std::uint64_t{address} + length;
  return address >= start && end <= std::uint64_t{start} + size;
}
}  // namespace

std::uint32_t CachedAddress(std::uint32_t address) {
  constexpr std::uint32_t kUncachedOffset = 0x40000000;
  // Unsigned subtraction turns each test into one range check, because an address below the base
  // wraps to a huge value and fails. For example, 0x48800010 is uncached user RAM and comes back
  // as 0x08800010.
  const bool uncached = address - kVramUncachedAddress < kVramSize ||
                        address - (kUserRamAddress + kUncachedOffset) < kUserRamSize;
  return uncached ? address - kUncachedOffset : address;
}

std::optional<std::uint32_t> VramOffset(std::uint32_t address) {
  // Both views give the same offset: 0x44000100 and 0x04000100 both give 0x100.
  for (std::uint32_t base : {kVramAddress, kVramUncachedAddress}) {
    if (address >= base && address - base < kVramSize) return address - base;
  }
  return std::nullopt;
}

GuestMemory::GuestMemory() : vram_(kVramSize, kVramAddress) {}

std::uint8_t* GuestMemory::Translate(std::uint32_t address, std::uint32_t size) {
  // Folding first means the region list, which holds only cached addresses, serves both views.
  address = CachedAddress(address);
  if (auto offset = VramOffset(address)) {
    // A range that starts in video memory but runs past its end is refused; it does not spill into
    // what follows.
    if (Contains(0, kVramSize, *offset, size)) return vram_.host() + *offset;
    return nullptr;
  }
  // A range that straddles two adjacent regions fails even when both are mapped, because Contains
  // needs the range whole inside one region.
  for (const Region& region : regions_) {
    if (Contains(region.address, region.size, address, size)) {
      return region.host + (address - region.address);
    }
  }
  return nullptr;
}

std::span<std::uint8_t> GuestMemory::MappedFrom(std::uint32_t address) {
  address = CachedAddress(address);
  // The span runs from the offset to the end of video memory.
  if (auto offset = VramOffset(address)) return {vram_.host() + *offset, kVramSize - *offset};
  for (const Region& region : regions_) {
    // Only the start has to fall inside the region. The length is what remains of the region's
    // size, not of its reserved pages.
    if (address >= region.address && address - region.address < region.size) {
      return {region.host + (address - region.address), region.size - (address - region.address)};
    }
  }
  return {};
}

std::uint8_t* GuestMemory::Translate(ModuleAddress address, std::uint32_t size) {
  const auto range = AreaOf(address.value);
  // Refuses an address outside video memory and user RAM's own blocks, and a size running past the
  // end of the whole area. The sum is 64-bit so it cannot wrap.
  if (!range || std::uint64_t{range->offset} + size > range->area->size()) return nullptr;
  if (range->area == userRam_.get()) {
    // The whole range within one of user RAM's own blocks.
    std::uint8_t* host = Translate(address.value, size);
    // Translate succeeds only when the range fits in one region. Its pointer equals user RAM's
    // host plus the offset only when that region is an own block, so a range crossing into a
    // neighbouring region yields nullptr.
    return host == range->area->host() + range->offset ? host : nullptr;
  }
  // Video memory is one contiguous block, so the size check above is enough.
  return range->area->host() + range->offset;
}

std::span<std::uint8_t> GuestMemory::MappedFrom(ModuleAddress address) {
  const auto range = AreaOf(address.value);
  if (!range) return {};
  const std::span<std::uint8_t> mapped = MappedFrom(address.value);
  // Keeps the span only when it starts at the same host byte AreaOf found, which rules out host
  // memory mapped into user RAM.
  if (mapped.empty() || mapped.data() != range->area->host() + range->offset) return {};
  return mapped;
}

std::optional<std::uint32_t> GuestMemory::GuestAddressOf(const void* hostPointer) const {
  const auto* byte = static_cast<const std::uint8_t*>(hostPointer);
  // Only regions are searched. Video memory is not in regions_, so a pointer into its host bytes
  // gives nothing here.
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
  // A pointer that is no region's host memory is taken as a raw guest address if it fits in 32
  // bits and lies in either view of video memory. It is returned unchanged, so an uncached address
  // stays uncached.
  if (value <= 0xFFFFFFFFu && VramOffset(static_cast<std::uint32_t>(value))) {
    return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> GuestMemory::FindFree(std::uint32_t size,
                                                   std::uint32_t alignment) const {
  // Sizes are rounded up to whole pages, so 0x1800 becomes 0x2000. A size of 0 stays 0 and is
  // refused below.
  const std::uint64_t reserved = (std::uint64_t{size} + kPageSize - 1) / kPageSize * kPageSize;
  const std::uint64_t end = std::uint64_t{kUserRamAddress} + kUserRamSize;
  std::uint64_t candidate = kFirstModuleAddress;
  for (const Region& region : regions_) {
    // Walks the regions in address order. The candidate is aligned and tried in the gap before
    // each region; if it does not fit, it jumps past that region's reserved span. With one region
    // at 0x08804000 reserving 0x2000, a 0x1000 request lands at 0x08806000. The alignment must be
    // nonzero because it divides.
    candidate = (candidate + alignment - 1) / alignment * alignment;
    // The first gap that fits wins, which gives the lowest address.
    if (candidate + reserved <= region.address) break;
    candidate = std::max<std::uint64_t>(candidate, std::uint64_t{region.address} + region.reserved);
  }
  candidate = (candidate + alignment - 1) / alignment * alignment;
  // The last gap runs to the end of user RAM.
  if (reserved == 0 || candidate + reserved > end) return std::nullopt;
  return static_cast<std::uint32_t>(candidate);
}

void GuestMemory::Insert(const Region& region) {
  // upper_bound keeps regions_ sorted, which FindFree's gap walk depends on. A region with an
  // equal address goes after the existing one.
  const auto at = std::upper_bound(
      regions_.begin(), regions_.end(), region.address,
      [](std::uint32_t address, const Region& other) { return address < other.address; });
  regions_.insert(at, region);
}

std::optional<std::uint32_t> GuestMemory::Map(void* host, std::uint32_t size) {
  const auto address = FindFree(size, kPageSize);
  if (!address) return std::nullopt;
  // The caller's pointer decides ownership: the region counts as an own block only if it equals
  // user RAM's bytes at this offset. Reserving whole pages makes later FindFree calls skip the
  // page tail.
  Insert({*address, static_cast<std::uint8_t*>(host), size,
          (size + kPageSize - 1) / kPageSize * kPageSize});
  return address;
}

void GuestMemory::Unmap(void* host) {
  // Removes every region with this host pointer, and their addresses become free for FindFree
  // again.
  std::erase_if(regions_, [host](const Region& region) { return region.host == host; });
}

std::optional<std::uint32_t> GuestMemory::Allocate(std::uint32_t size, std::uint32_t alignment) {
  // The alignment is at least a page, so each own block starts on a page boundary and its pages
  // belong to it whole.
  const auto address = FindFree(size, std::max(alignment, kPageSize));
  if (!address) return std::nullopt;
  // UserRam() makes user RAM on first use. Putting the host pointer at the same offset as the
  // guest address is how AreaOf recognises the block as user RAM's own.
  std::uint8_t* host = UserRam() + (*address - kUserRamAddress);
  const std::uint32_t reserved = (size + kPageSize - 1) / kPageSize * kPageSize;
  // Zeroes the whole reserved span, including the tail of the last page past size.
  std::fill_n(host, reserved, std::uint8_t{0});
  // Nothing a former owner left in the CPU's cache survives into the new block.
  userRam_->Forget(*address - kUserRamAddress, reserved);
  Insert({*address, host, size, reserved});
  return address;
}

void GuestMemory::Free(std::uint32_t address) {
  // Matches only the exact start address that Allocate or Map returned; any other address frees
  // nothing.
  std::erase_if(regions_, [address](const Region& region) { return region.address == address; });
}

CachedMemory& GuestMemory::UserRamArea() {
  // Its pages cost nothing until touched, so a machine that runs no console module pays nothing.
  if (!userRam_) userRam_ = std::make_unique<CachedMemory>(kUserRamSize, kUserRamAddress);
  return *userRam_;
}

std::optional<GuestMemory::AreaRange> GuestMemory::AreaOf(std::uint32_t address) const {
  // Video memory is tested before folding, because VramOffset accepts both views and the area's
  // base is always the cached address.
  if (auto offset = VramOffset(address)) {
    return AreaRange{const_cast<CachedMemory*>(&vram_), *offset, kVramAddress};
  }
  address = CachedAddress(address);
  // Until user RAM has been made there is no area to report.
  if (!userRam_ || address < kUserRamAddress || address - kUserRamAddress >= kUserRamSize) {
    return std::nullopt;
  }
  // Only user RAM's own blocks: a native module's memory mapped there is host memory, uncached.
  for (const Region& region : regions_) {
    if (address >= region.address && address - region.address < region.size) {
      // The first region holding the address decides; a mapped one ends the search with nothing.
      if (region.host != userRam_->host() + (region.address - kUserRamAddress)) break;
      // The offset counts from the start of user RAM, not of the region, because the CachedMemory
      // spans all of user RAM.
      return AreaRange{userRam_.get(), address - kUserRamAddress, kUserRamAddress};
    }
  }
  return std::nullopt;
}

template <typename Work>
void GuestMemory::ForEachCachedPart(std::uint32_t address, std::uint32_t size, Work work) {
  if (size == 0) return;
  address = CachedAddress(address);
  // The end is computed in 64 bits so a range near the top of the space does not wrap.
  const std::uint64_t end = std::uint64_t{address} + size;
  // Intersects the request with [base, base + length); from < to means the two overlap.
  const auto clipped = [&](std::uint64_t base, std::uint64_t length) {
    const std::uint64_t from = std::max<std::uint64_t>(address, base);
    const std::uint64_t to = std::min(end, base + length);
    return std::pair{from, to};
  };
  if (const auto [from, to] = clipped(kVramAddress, kVramSize); from < to) {
    work(vram_, static_cast<std::uint32_t>(from - kVramAddress),
         static_cast<std::uint32_t>(to - from));
  }
  if (!userRam_) return;
  // Only user RAM's own blocks: a native module's memory mapped there is host memory, uncached.
  for (const Region& region : regions_) {
    if (region.host != userRam_->host() + (region.address - kUserRamAddress)) continue;
    // Each own block is clipped to its size, not its reserved pages, with offsets taken from user
    // RAM's base. For example, 0x48804100 with size 0x200 folds to 0x08804100. Against a block at
    // 0x08804000 of size 0x1000, this gives offset 0x4100 and length 0x200.
    if (const auto [from, to] = clipped(region.address, region.size); from < to) {
      work(*userRam_, static_cast<std::uint32_t>(from - kUserRamAddress),
           static_cast<std::uint32_t>(to - from));
    }
  }
}

void GuestMemory::Writeback(std::uint32_t address, std::uint32_t size) {
  ForEachCachedPart(address, size,
                    [](CachedMemory& area, std::uint32_t offset, std::uint32_t length) {
                      area.Writeback(offset, length);
                    });
}

std::uint64_t GuestMemory::WritebackAll() {
  // Dirty pages are counted before the writeback clears them. That count times the lines in a page
  // is the number of lines the call went through.
  std::uint64_t pages = vram_.PagesHoldingDirtyLines();
  vram_.WritebackAll();
  if (userRam_) {
    pages += userRam_->PagesHoldingDirtyLines();
    userRam_->WritebackAll();
  }
  return pages * (CachedMemory::kPageSize / CachedMemory::kLineSize);
}

void GuestMemory::Invalidate(std::uint32_t address, std::uint32_t size) {
  ForEachCachedPart(address, size,
                    [](CachedMemory& area, std::uint32_t offset, std::uint32_t length) {
                      area.Invalidate(offset, length);
                    });
}

std::uint64_t GuestMemory::WritebackInvalidateAll() {
  // Both counts are taken before the call clears them.
  std::uint64_t pages = vram_.PagesHoldingDirtyLines() + vram_.PagesTouched();
  vram_.WritebackInvalidateAll();
  if (userRam_) {
    pages += userRam_->PagesHoldingDirtyLines() + userRam_->PagesTouched();
    userRam_->WritebackInvalidateAll();
  }
  return pages * (CachedMemory::kPageSize / CachedMemory::kLineSize);
}

void GuestMemory::CpuAccess(std::uint32_t address, std::uint32_t size, bool store) {
  // Addresses outside video memory and user RAM's own blocks are ignored, so copies to mapped host
  // memory leave the cache model alone.
  if (auto range = AreaOf(address)) range->area->CpuAccess(range->offset, size, store);
}

std::optional<GuestMemory::DirtyByte> GuestMemory::FirstDirty(std::uint32_t address,
                                                              std::uint32_t size) const {
  const auto range = AreaOf(address);
  // An area that cannot hold dirty lines answers without a search.
  if (!range || !range->area->MayHoldDirtyLines()) return std::nullopt;
  const auto dirty = range->area->FirstDirty(range->offset, size);
  if (!dirty) return std::nullopt;
  // Adding the area's cached base to the offset turns the result into a cached-view address,
  // whichever view the caller used.
  return DirtyByte{range->base + dirty->offset, dirty->owner};
}

}  // namespace host
