// Guest memory that the CPU reaches through its write-back data cache. The graphics engine and the
// display read memory itself; what the CPU stored through a cached address stays in a dirty
// 64-byte line until a writeback covers it. The model keeps, for every page the CPU has stored to
// through the cached view, a shadow of the page as memory holds it, and compares it with what the
// CPU sees only where the engine or the display reads. No store is hooked: the core's cached view
// starts read-only and the first store to each page is caught once by a signal, after which the
// page stays writable and shadowed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace host {

class CachedMemory {
 public:
  static constexpr std::uint32_t kLineSize = 64;
  static constexpr std::uint32_t kPageSize = 4096;

  // `size` bytes, zeroed, a whole number of pages.
  explicit CachedMemory(std::uint32_t size);
  ~CachedMemory();
  CachedMemory(const CachedMemory&) = delete;
  CachedMemory& operator=(const CachedMemory&) = delete;

  std::uint32_t size() const { return size_; }
  // Memory itself: what the host side (services, engine, loader) reads and writes.
  std::uint8_t* host() const { return host_; }
  // The core's two views of the same bytes.
  std::uint8_t* cachedView() const { return cachedView_; }
  std::uint8_t* uncachedView() const { return uncachedView_; }

  // Who stores through the core from now on, named in reports of lines it left dirty.
  static void SetStorer(int owner);

  // The writeback services: whole lines, a range rounded out to them.
  void Writeback(std::uint32_t offset, std::uint32_t size);
  void WritebackAll();
  // A write to memory itself by the engine or the foreground program: lines the CPU holds dirty
  // there stay dirty (their data would reach memory later and overwrite what was written).
  void BeforeMemoryWrite(std::uint32_t offset, std::uint32_t size) {
    if (trackedCount_ > 0) KeepDirtyLines(offset, size);
  }
  // A write to memory itself has happened (by a service, the engine, the loader).
  void AfterMemoryWrite(std::uint32_t offset, std::uint32_t size) {
    if (trackedCount_ > 0) ShadowWrite(offset, size);
  }

  struct DirtyByte {
    std::uint32_t offset;
    int owner;
  };
  // The first byte of [offset, offset + size) that memory does not hold as the CPU stored it.
  std::optional<DirtyByte> FirstDirty(std::uint32_t offset, std::uint32_t size) const;
  // Stops modelling the cache: every store reaches memory at once, nothing is reported. Only for
  // measuring what the model costs; call before anything is stored.
  void StopModelling();

  // Whether any line can be dirty: false lets readers skip the comparison.
  bool MayHoldDirtyLines() const { return trackedCount_ > 0 || stickyCount_ > 0; }

 private:
  friend struct CachedMemoryFaults;
  enum PageState : std::uint8_t { kClean = 0, kTracked = 1, kUnmodelled = 2 };

  void Release();
  void KeepDirtyLines(std::uint32_t offset, std::uint32_t size);
  void ShadowWrite(std::uint32_t offset, std::uint32_t size);
  // A cached store to a clean page: shadow it and let the core write there.
  void Track(std::uint32_t page);
  // An uncached store to a tracked page: its dirty lines are remembered, the page is clean again.
  void Untrack(std::uint32_t page);
  bool LineDiffers(std::uint32_t line) const;
  void SetSticky(std::uint32_t line);
  void ClearSticky(std::uint32_t line);
  bool IsSticky(std::uint32_t line) const { return (sticky_[line / 64] >> (line % 64) & 1) != 0; }

  std::uint32_t size_;
  std::uint32_t pageCount_;
  std::uint8_t* host_ = nullptr;
  std::uint8_t* cachedView_ = nullptr;
  std::uint8_t* uncachedView_ = nullptr;
  std::uint8_t* shadow_ = nullptr;  // memory as written back, for tracked pages
  std::unique_ptr<std::uint8_t[]> pageState_;
  std::unique_ptr<int[]> pageOwner_;
  std::unique_ptr<std::uint32_t[]> tracked_;  // the tracked pages, in no order
  std::unique_ptr<std::uint32_t[]> trackedAt_;
  std::uint32_t trackedCount_ = 0;
  std::unique_ptr<std::uint64_t[]> sticky_;  // lines known dirty whatever the shadow says
  std::uint32_t stickyCount_ = 0;
  int slot_ = -1;
};

}  // namespace host
