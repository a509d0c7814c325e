// Guest memory that the CPU reaches through its write-back data cache, both ways. The graphics
// engine and the display read memory itself; what the CPU stored through a cached address stays
// in a dirty 64-byte line until a writeback puts the whole line into memory, over whatever others
// wrote there since; a cached load may return the CPU's old copy of a line others changed.
//
// Nothing is hooked per access: each page of the core's cached and uncached views is protected so
// that the first access that changes what the model knows is caught once by a signal.
// - closed: the CPU holds none of the page as far as the host knows (or others changed it since);
//   its first cached access opens it. Memory is the host's bytes; lines the CPU held dirty when
//   others wrote there are kept aside as the CPU's copy.
// - read: the CPU may hold clean lines; its first cached store tracks the page, the first uncached
//   store marks its line changed under the CPU.
// - tracked: the CPU stored to it; the host's bytes are what the CPU sees and a shadow holds memory
//   as written back; the first uncached store closes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace host {

// Who changed memory under a line the CPU may hold.
enum class CacheWriter : std::uint8_t { kNone, kGraphicsEngine, kUncachedStore };

struct CacheEvent {
  enum class Kind : std::uint8_t {
    kStaleLoad,                   // a cached load from a line others changed since the CPU held it
    kUncachedStoreIntoDirtyLine,  // its writeback may undo the store
    kWritebackCovered,            // a writeback put the CPU's line over what others wrote there
  };
  Kind kind;
  CacheWriter writer;
  std::uint32_t address;  // guest address: the line's, or the uncached store's
  int owner;              // the module that loaded, or that holds the line
};

class CachedMemory {
 public:
  static constexpr std::uint32_t kLineSize = 64;
  static constexpr std::uint32_t kPageSize = 4096;
  static constexpr std::uint32_t kUncachedOffset = 0x40000000;
  static constexpr std::size_t kMaxEvents = 256;

  // `size` bytes, zeroed, a whole number of pages, seen by the CPU at guest address `base`.
  explicit CachedMemory(std::uint32_t size, std::uint32_t base = 0);
  ~CachedMemory();
  CachedMemory(const CachedMemory&) = delete;
  CachedMemory& operator=(const CachedMemory&) = delete;

  std::uint32_t size() const { return size_; }
  // Memory itself: what the host side (services, engine, loader) reads and writes.
  std::uint8_t* host() const { return host_; }
  // The core's two views of the same bytes.
  std::uint8_t* cachedView() const { return cachedView_; }
  std::uint8_t* uncachedView() const { return uncachedView_; }

  // Who runs on the core from now on, named in reports of what it did.
  static void SetStorer(int owner);

  // The cache services, on whole lines: a range rounded out to them.
  void Writeback(std::uint32_t offset, std::uint32_t size);
  void WritebackAll();
  // The CPU's copy of the lines is dropped, dirty or not: its next load reads memory.
  void Invalidate(std::uint32_t offset, std::uint32_t size);
  void WritebackInvalidateAll();
  // A copy the system makes through the CPU's cache for the module running (a service's input or
  // output): a load or a store as if the CPU made it.
  void CpuAccess(std::uint32_t offset, std::uint32_t size, bool store);
  // A new block: nothing of it is in the CPU's cache, whatever a former owner left there.
  void Forget(std::uint32_t offset, std::uint32_t size);

  // A write to memory itself by the graphics engine or the game's drawing. Before it, the CPU's
  // dirty lines there are kept aside (a writeback puts them back over what is written); after it,
  // its lines count as changed under whatever the CPU holds.
  void BeforeMemoryWrite(std::uint32_t offset, std::uint32_t size) {
    if (heldCount_ > 0) KeepDirtyLines(offset, size);
  }
  void AfterMemoryWrite(std::uint32_t offset, std::uint32_t size) {
    if (heldCount_ > 0) MarkChanged(offset, size, CacheWriter::kGraphicsEngine);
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
  bool MayHoldDirtyLines() const { return holdingCount_ > 0; }
  // The pages that may hold dirty lines, which a writeback of everything goes through, and the
  // pages the CPU touched, which an invalidate of everything goes through too.
  std::uint32_t PagesHoldingDirtyLines() const { return holdingCount_; }
  std::uint32_t PagesTouched() const { return heldCount_; }

  // What the model saw since the last ClearEvents, oldest first; past kMaxEvents, more are lost.
  std::span<const CacheEvent> events() const { return {events_.data(), eventCount_}; }
  void ClearEvents() { eventCount_ = 0; }

 private:
  friend struct CachedMemoryFaults;
  enum PageState : std::uint8_t { kClosed, kRead, kTracked, kUnmodelled };
  // A line's flags: the CPU's copy kept aside, memory changed under the CPU, and by whom.
  static constexpr std::uint8_t kKept = 1;
  static constexpr std::uint8_t kChanged = 2;
  static constexpr int kWriterShift = 2;
  static constexpr std::uint32_t kLinesPerPage = kPageSize / kLineSize;
  static constexpr std::uint32_t kNotHolding = ~std::uint32_t{0};

  void Release();
  void SetState(std::uint32_t page, PageState state);
  // A cached access to a closed page, the lines [firstLine, lastLine] the ones it touches.
  void Open(std::uint32_t page, std::uint32_t firstLine, std::uint32_t lastLine, bool store);
  // A cached store to a clean page: shadow it, put back the CPU's kept lines, let the core write.
  void Track(std::uint32_t page);
  // An uncached store to a page the CPU may hold lines of.
  void UncachedStore(std::uint32_t page, std::uint32_t offset);
  void KeepDirtyLines(std::uint32_t offset, std::uint32_t size);
  void KeepPage(std::uint32_t page);
  void MarkChanged(std::uint32_t offset, std::uint32_t size, CacheWriter writer);
  void WritebackLine(std::uint32_t line);
  void DropKept(std::uint32_t line);
  void Hold(std::uint32_t page);
  void Unhold(std::uint32_t page);
  void Push(CacheEvent::Kind kind, CacheWriter writer, std::uint32_t address, int owner);
  bool LineDiffers(std::uint32_t line) const;
  bool KeptDiffers(std::uint32_t line) const;
  CacheWriter WriterOf(std::uint32_t line) const {
    return static_cast<CacheWriter>(lineFlags_[line] >> kWriterShift);
  }
  void SetWriter(std::uint32_t line, CacheWriter writer) {
    lineFlags_[line] = static_cast<std::uint8_t>((lineFlags_[line] & (kKept | kChanged)) |
                                                 static_cast<int>(writer) << kWriterShift);
  }

  std::uint32_t size_;
  std::uint32_t base_;
  std::uint32_t pageCount_;
  std::uint8_t* host_ = nullptr;
  std::uint8_t* cachedView_ = nullptr;
  std::uint8_t* uncachedView_ = nullptr;
  std::uint8_t* shadow_ = nullptr;   // memory as written back, for tracked pages and kept lines
  std::uint8_t* cpuCopy_ = nullptr;  // the CPU's own copy of kept lines
  std::unique_ptr<std::uint8_t[]> pageState_;
  std::unique_ptr<std::uint8_t[]> pageHeld_;  // the CPU touched it: it may hold lines of it
  std::unique_ptr<std::uint8_t[]> pageKept_;  // how many lines of it are kept
  std::unique_ptr<int[]> pageOwner_;
  std::unique_ptr<std::uint8_t[]> lineFlags_;
  // The pages that may hold dirty lines (tracked, or with kept lines), in no order.
  std::unique_ptr<std::uint32_t[]> holding_;
  std::unique_ptr<std::uint32_t[]> holdingAt_;
  std::uint32_t holdingCount_ = 0;
  std::uint32_t heldCount_ = 0;
  std::array<CacheEvent, kMaxEvents> events_{};
  std::size_t eventCount_ = 0;
  int slot_ = -1;
};

}  // namespace host
