/*
 * Models the CPU's write-back data cache over guest memory by page protection alone. One shared
 * anonymous mapping holds memory and is aliased as the core's cached and uncached views, with
 * private shadow and CPU-copy buffers beside it. A single SIGSEGV handler, installed once for the
 * process, finds the faulting address in a table of at most 64 live areas and moves that page
 * between closed, read and tracked; SetState changes both views' protection to match. On a tracked
 * page the host's bytes are what the CPU stored and the shadow holds memory; a kept line reverses
 * this, with memory in the host's bytes and the CPU's dirty copy in cpuCopy_. The cache services
 * walk lines or pages, skip whole pages not held, and push CacheEvents for stale loads, uncached
 * stores into dirty lines, and writebacks over others' writes.
 */
#include "memory/cached_memory.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace host {

namespace {

// Slots the handler scans. A constructor claims one by compare-exchange and Release empties it, so
// at most 64 areas exist at once.
constexpr int kMaxAreas = 64;
std::atomic<CachedMemory*> gAreas[kMaxAreas];
// The owner set by SetStorer, shared by every area. It is recorded as a held page's owner and in
// stale-load reports, and is -1 until first set.
std::atomic<int> gStorer{-1};
// The SIGSEGV disposition in place before ours. Faults outside every area are passed to it.
struct sigaction gPrevious;
std::once_flag gInstalled;

// Anonymous read-write pages, zeroed by the kernel. A failure throws bad_alloc, so the
// constructor's catch releases whatever was already mapped.
std::uint8_t* Map(std::uint32_t size, int flags) {
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(view);
}

// A second view of the same shared pages, with no file behind them for any limit to refuse.
std::uint8_t* SecondView(std::uint8_t* first, std::uint32_t size, int protection) {
  // With an old size of 0 on a shared mapping, mremap makes a new mapping of the same pages
  // instead of moving them, so stores through either view land in host_.
  void* view = mremap(first, 0, size, MREMAP_MAYMOVE);
  if (view == MAP_FAILED) throw std::bad_alloc();
  mprotect(view, size, protection);
  return static_cast<std::uint8_t*>(view);
}

void Protect(std::uint8_t* page, int protection) {
  mprotect(page, CachedMemory::kPageSize, protection);
}

// Whether the faulting access stored. Where the CPU does not say, a fault counts as a load: a
// store to the page then faults once more, on a page open only for reading.
bool FaultStored(void* context) {
#if defined(__x86_64__)
  // On x86-64, bit 1 of the page-fault error code is set when the access was a write.
  constexpr long long kWriteFault = 2;
  return (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & kWriteFault) != 0;
#else
  static_cast<void>(context);
  return false;
#endif
}

// Declared here and defined after CachedMemoryFaults, which it calls and which reaches the class's
// private state as a friend.
void OnSegmentationFault(int signal, siginfo_t* info, void* context);

void InstallFaultHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnSegmentationFault;
  // SA_SIGINFO supplies si_addr and the register context; SA_ONSTACK uses an alternate signal
  // stack if the thread has set one.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &gPrevious);
}

}  // namespace

// The signal side: an access through a view that the page's state protects against.
struct CachedMemoryFaults {
  // True when the fault was the model's: the handler returns and the access is retried under the
  // page's new protection. In the cached view a closed page opens with the one line touched. A
  // tracked or unmodelled page is writable there, so a fault on it is not the model's.
  static bool Handle(CachedMemory& area, const std::uint8_t* address, bool stored) {
    if (address >= area.cachedView_ && address < area.cachedView_ + area.size_) {
      const auto offset = static_cast<std::uint32_t>(address - area.cachedView_);
      const std::uint32_t page = offset / CachedMemory::kPageSize;
      const std::uint32_t line = offset / CachedMemory::kLineSize;
      switch (area.pageState_[page]) {
        case CachedMemory::kClosed:
          area.Open(page, line, line, stored);
          return true;
        case CachedMemory::kRead:
          // A read page's cached view is read-only, so only a store faults here.
          area.Track(page);
          return true;
        default:
          return false;
      }
    }
    if (address >= area.uncachedView_ && address < area.uncachedView_ + area.size_) {
      const auto offset = static_cast<std::uint32_t>(address - area.uncachedView_);
      const std::uint32_t page = offset / CachedMemory::kPageSize;
      const std::uint8_t state = area.pageState_[page];
      // Only in the read and tracked states is the uncached view read-only, so a fault here is a
      // store.
      if (state != CachedMemory::kRead && state != CachedMemory::kTracked) return false;
      // The page closes and its uncached view becomes writable, so the retried store goes straight
      // into memory.
      area.UncachedStore(page, offset);
      return true;
    }
    return false;
  }
};

namespace {

void OnSegmentationFault(int signal, siginfo_t* info, void* context) {
  const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
  const bool stored = FaultStored(context);
  // Every slot is tried; an area whose views do not contain the address returns false.
  for (auto& slot : gAreas) {
    // Acquire pairs with the constructor's compare-exchange, so a found area's views and arrays
    // are seen fully set up.
    CachedMemory* area = slot.load(std::memory_order_acquire);
    if (area != nullptr && CachedMemoryFaults::Handle(*area, address, stored)) return;
  }
  // Not an access the model waits for: whatever handled the signal before handles it now.
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
    return;
  }
  // The access faults again on return and ends the process as it would have.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGSEGV, &fallback, nullptr);
}

// The views' protection in each state: cached, then uncached.
constexpr int kCachedProtection[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE};
// Indexed by PageState. Closed: no cached access, so any cached access faults, while uncached
// access is free. Read: both views are read-only, so a store through either faults. Tracked:
// cached access is free and only an uncached store faults.
constexpr int kUncachedProtection[] = {PROT_READ | PROT_WRITE, PROT_READ, PROT_READ};

}  // namespace

// The arrays start zeroed, so every page is closed (kClosed is 0), not held, with nothing kept,
// and every line has no flags and no writer.
CachedMemory::CachedMemory(std::uint32_t size, std::uint32_t base)
    : size_(size),
      base_(base),
      pageCount_(size / kPageSize),
      pageState_(new std::uint8_t[pageCount_]()),
      pageHeld_(new std::uint8_t[pageCount_]()),
      pageKept_(new std::uint8_t[pageCount_]()),
      pageOwner_(new int[pageCount_]()),
      lineFlags_(new std::uint8_t[size / kLineSize]()),
      holding_(new std::uint32_t[pageCount_]()),
      holdingAt_(new std::uint32_t[pageCount_]) {
  std::fill_n(holdingAt_.get(), pageCount_, kNotHolding);
  std::call_once(gInstalled, InstallFaultHandler);
  try {
    // host_ comes first because both views alias its pages. The cached view starts with no access,
    // matching every page being closed.
    host_ = Map(size, MAP_SHARED);
    cachedView_ = SecondView(host_, size, PROT_NONE);
    uncachedView_ = SecondView(host_, size, PROT_READ | PROT_WRITE);
    shadow_ = Map(size, MAP_PRIVATE);
    cpuCopy_ = Map(size, MAP_PRIVATE);
  } catch (...) {
    // Release unmaps only what was mapped. No slot has been claimed yet.
    Release();
    throw;
  }
  // The area is claimed only after its views and arrays are ready, so the handler never sees it
  // half built.
  for (int i = 0; i < kMaxAreas && slot_ < 0; ++i) {
    CachedMemory* expected = nullptr;
    if (gAreas[i].compare_exchange_strong(expected, this)) slot_ = i;
  }
  if (slot_ < 0) {
    Release();
    throw std::runtime_error("too many machines at once");
  }
}

CachedMemory::~CachedMemory() { Release(); }

void CachedMemory::Release() {
  // The slot is emptied first, so the handler stops looking at views that are about to be
  // unmapped.
  if (slot_ >= 0) gAreas[slot_].store(nullptr, std::memory_order_release);
  slot_ = -1;
  for (std::uint8_t** view : {&host_, &cachedView_, &uncachedView_, &shadow_, &cpuCopy_}) {
    if (*view != nullptr) munmap(*view, size_);
    *view = nullptr;
  }
}

// Makes the cached view writable and marks every page unmodelled, which no fault case handles. The
// uncached view's protection is left as it was.
void CachedMemory::StopModelling() {
  mprotect(cachedView_, size_, PROT_READ | PROT_WRITE);
  std::fill_n(pageState_.get(), pageCount_, std::uint8_t{kUnmodelled});
}

// Process-wide, not per area.
void CachedMemory::SetStorer(int owner) { gStorer.store(owner, std::memory_order_relaxed); }

// A view's protection changes only where the two states' entries differ. For example, closed to
// tracked changes both views, but read to tracked changes only the cached one.
void CachedMemory::SetState(std::uint32_t page, PageState state) {
  const std::uint8_t before = pageState_[page];
  if (before == state) return;
  const std::uint32_t offset = page * kPageSize;
  if (kCachedProtection[before] != kCachedProtection[state]) {
    Protect(cachedView_ + offset, kCachedProtection[state]);
  }
  if (kUncachedProtection[before] != kUncachedProtection[state]) {
    Protect(uncachedView_ + offset, kUncachedProtection[state]);
  }
  pageState_[page] = state;
}

void CachedMemory::Push(CacheEvent::Kind kind, CacheWriter writer, std::uint32_t address,
                        int owner) {
  // Past kMaxEvents, events are dropped until ClearEvents.
  if (eventCount_ < kMaxEvents) events_[eventCount_++] = {kind, writer, address, owner};
}

// Adds a page to the holding list at most once and records the current storer as its owner.
// holdingAt_ gives its index in holding_, or kNotHolding.
void CachedMemory::Hold(std::uint32_t page) {
  if (holdingAt_[page] != kNotHolding) return;
  pageOwner_[page] = gStorer.load(std::memory_order_relaxed);
  holdingAt_[page] = holdingCount_;
  holding_[holdingCount_++] = page;
}

// Swap-remove: the last page takes the removed page's slot. For example, holding_ = {5, 9, 2}
// without 5 becomes {2, 9} with holdingAt_[2] = 0. Removing the last page writes it over itself
// before its index is cleared.
void CachedMemory::Unhold(std::uint32_t page) {
  if (holdingAt_[page] == kNotHolding) return;
  const std::uint32_t last = holding_[--holdingCount_];
  holding_[holdingAt_[page]] = last;
  holdingAt_[last] = holdingAt_[page];
  holdingAt_[page] = kNotHolding;
}

void CachedMemory::Open(std::uint32_t page, std::uint32_t firstLine, std::uint32_t lastLine,
                        bool store) {
  // Only a load reads a stale copy. The page is the unit watched: the first changed line the
  // access touches is the one reported.
  if (!store) {
    for (std::uint32_t line = firstLine; line <= lastLine; ++line) {
      if ((lineFlags_[line] & kChanged) == 0) continue;
      Push(CacheEvent::Kind::kStaleLoad, WriterOf(line), base_ + line * kLineSize,
           gStorer.load(std::memory_order_relaxed));
      break;
    }
  }
  // heldCount_ counts each touched page once. While it is zero, the memory-write hooks and
  // Invalidate do nothing.
  if (pageHeld_[page] == 0) {
    pageHeld_[page] = 1;
    ++heldCount_;
  }
  // From here on the CPU's accesses to the page go unseen: it counts as touched whole.
  const std::uint32_t first = page * kLinesPerPage;
  for (std::uint32_t line = first; line < first + kLinesPerPage; ++line) {
    const bool kept = (lineFlags_[line] & kKept) != 0;
    // A kept line keeps its flag and writer because it still owes a writeback; any other line is
    // cleared.
    lineFlags_[line] = kept ? static_cast<std::uint8_t>(lineFlags_[line] & ~kChanged) : 0;
  }
  // A store, or a page with kept lines, is tracked at once: Track restores the kept lines the CPU
  // will read. A plain load leaves the page read, so the CPU's first store faults once more.
  if (store || pageKept_[page] > 0) {
    Track(page);
  } else {
    SetState(page, kRead);
  }
}

void CachedMemory::Track(std::uint32_t page) {
  const std::uint32_t offset = page * kPageSize;
  const std::uint32_t first = page * kLinesPerPage;
  // Memory under a kept line that no recorded writer changed was changed by an uncached store.
  for (std::uint32_t line = first; pageKept_[page] > 0 && line < first + kLinesPerPage; ++line) {
    if ((lineFlags_[line] & kKept) != 0 && WriterOf(line) == CacheWriter::kNone &&
        std::memcmp(host_ + line * kLineSize, shadow_ + line * kLineSize, kLineSize) != 0) {
      SetWriter(line, CacheWriter::kUncachedStore);
    }
  }
  // The shadow copies memory before the CPU's kept copies go back into host_ below. In the other
  // order, the CPU's bytes would be recorded as memory.
  std::memcpy(shadow_ + offset, host_ + offset, kPageSize);
  // The CPU sees its own copy of the lines it kept: the host's bytes are its view again.
  for (std::uint32_t line = first; pageKept_[page] > 0 && line < first + kLinesPerPage; ++line) {
    if ((lineFlags_[line] & kKept) == 0) continue;
    std::memcpy(host_ + line * kLineSize, cpuCopy_ + line * kLineSize, kLineSize);
    lineFlags_[line] &= static_cast<std::uint8_t>(~kKept);
  }
  // Every kept line was restored, so the count is zero. The page stays on the holding list as
  // tracked, and its cached view becomes writable.
  pageKept_[page] = 0;
  Hold(page);
  SetState(page, kTracked);
}

// Called from the handler on a read or tracked page. On a tracked page the CPU's dirty lines move
// aside first, so memory takes the store; it is reported when the store's own line was dirty.
void CachedMemory::UncachedStore(std::uint32_t page, std::uint32_t offset) {
  const std::uint32_t line = offset / kLineSize;
  if (pageState_[page] == kTracked) {
    if (LineDiffers(line)) {
      Push(CacheEvent::Kind::kUncachedStoreIntoDirtyLine, CacheWriter::kNone,
           base_ + kUncachedOffset + offset, pageOwner_[page]);
    }
    KeepPage(page);
  }
  // A later cached load from this line reports a stale load.
  lineFlags_[line] |= kChanged;
  SetWriter(line, CacheWriter::kUncachedStore);
  // A page with kept lines stays on the holding list, since it still owes their writeback.
  if (pageKept_[page] == 0) Unhold(page);
  // Closing the page lets the retried store through and makes the CPU's next cached access fault.
  SetState(page, kClosed);
}

// The CPU's dirty lines of a tracked page go aside; the host's bytes become memory again.
void CachedMemory::KeepPage(std::uint32_t page) {
  const std::uint32_t first = page * kLinesPerPage;
  for (std::uint32_t line = first; line < first + kLinesPerPage; ++line) {
    // A line is dirty only when it differs from the shadow. Its CPU bytes go to cpuCopy_, then
    // host_ takes memory back from the shadow.
    if (!LineDiffers(line)) continue;
    const std::uint32_t at = line * kLineSize;
    std::memcpy(cpuCopy_ + at, host_ + at, kLineSize);
    std::memcpy(host_ + at, shadow_ + at, kLineSize);
    lineFlags_[line] |= kKept;
    ++pageKept_[page];
  }
}

// For example, offset 0x1F80 and size 0x100 end at 0x2080 and cover pages 1 and 2.
void CachedMemory::KeepDirtyLines(std::uint32_t offset, std::uint32_t size) {
  if (size == 0 || offset >= size_) return;
  // A 64-bit end keeps offset + size from wrapping; the range is clipped to the area.
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const auto lastPage = static_cast<std::uint32_t>((end - 1) / kPageSize);
  for (std::uint32_t page = offset / kPageSize; page <= lastPage; ++page) {
    const std::uint8_t state = pageState_[page];
    if (state == kTracked) {
      KeepPage(page);
      if (pageKept_[page] == 0) Unhold(page);
    }
    // Closed, the CPU's next access to the page is seen.
    if (state == kRead || state == kTracked) SetState(page, kClosed);
  }
}

void CachedMemory::MarkChanged(std::uint32_t offset, std::uint32_t size, CacheWriter writer) {
  if (size == 0 || offset >= size_) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const auto lastLine = static_cast<std::uint32_t>((end - 1) / kLineSize);
  for (std::uint32_t line = offset / kLineSize; line <= lastLine; ++line) {
    const std::uint32_t page = line / kLinesPerPage;
    if (pageHeld_[page] == 0) {
      line = (page + 1) * kLinesPerPage - 1;
      continue;
    }
    lineFlags_[line] |= kChanged;
    SetWriter(line, writer);
  }
}

namespace {

// Whether two lines differ, a word at a time without a call: a writeback of a range compares
// every line the CPU may hold.
bool LinesDiffer(const std::uint8_t* a, const std::uint8_t* b) {
  // ORs the XOR of eight 8-byte words; memcpy reads them without any alignment assumption.
  std::uint64_t differs = 0;
  for (std::uint32_t at = 0; at < CachedMemory::kLineSize; at += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    differs |= x ^ y;
  }
  return differs != 0;
}

}  // namespace

// On a tracked page: the CPU's bytes against memory in the shadow.
bool CachedMemory::LineDiffers(std::uint32_t line) const {
  const std::uint32_t offset = line * kLineSize;
  return LinesDiffer(host_ + offset, shadow_ + offset);
}

// For a kept line: memory in host_ against the CPU's copy.
bool CachedMemory::KeptDiffers(std::uint32_t line) const {
  const std::uint32_t offset = line * kLineSize;
  return LinesDiffer(host_ + offset, cpuCopy_ + offset);
}

// Clears every flag of the line, its writer included. The page leaves the holding list with its
// last kept line.
void CachedMemory::DropKept(std::uint32_t line) {
  lineFlags_[line] = 0;
  const std::uint32_t page = line / kLinesPerPage;
  if (--pageKept_[page] == 0) Unhold(page);
}

// On a tracked page a dirty line becomes memory by copying into the shadow, and is reported when a
// writer had been recorded for it.
void CachedMemory::WritebackLine(std::uint32_t line) {
  const std::uint32_t page = line / kLinesPerPage;
  const std::uint32_t at = line * kLineSize;
  const CacheWriter writer = WriterOf(line);
  if (pageState_[page] == kTracked) {
    if (!LineDiffers(line)) return;
    if (writer != CacheWriter::kNone) {
      Push(CacheEvent::Kind::kWritebackCovered, writer, base_ + at, pageOwner_[page]);
    }
    std::memcpy(shadow_ + at, host_ + at, kLineSize);
    SetWriter(line, CacheWriter::kNone);
    return;
  }
  // On a page that is not tracked, only a kept line owes a writeback.
  if ((lineFlags_[line] & kKept) == 0) return;
  const bool changed = std::memcmp(host_ + at, shadow_ + at, kLineSize) != 0;
  // Reported when memory changed under the line and the CPU's copy differs from memory now. A
  // change with no writer recorded is attributed to an uncached store.
  if ((writer != CacheWriter::kNone || changed) && KeptDiffers(line)) {
    Push(CacheEvent::Kind::kWritebackCovered,
         writer == CacheWriter::kNone ? CacheWriter::kUncachedStore : writer, base_ + at,
         pageOwner_[page]);
  }
  // As on the console: the CPU's whole line goes over what memory held.
  std::memcpy(host_ + at, cpuCopy_ + at, kLineSize);
  DropKept(line);
}

void CachedMemory::Writeback(std::uint32_t offset, std::uint32_t size) {
  // When no page may hold dirty lines, nothing is walked; otherwise pages off the holding list are
  // skipped whole.
  if (size == 0 || offset >= size_ || !MayHoldDirtyLines()) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const auto lastLine = static_cast<std::uint32_t>((end - 1) / kLineSize);
  for (std::uint32_t line = offset / kLineSize; line <= lastLine; ++line) {
    const std::uint32_t page = line / kLinesPerPage;
    if (holdingAt_[page] == kNotHolding) {
      line = (page + 1) * kLinesPerPage - 1;
      continue;
    }
    WritebackLine(line);
  }
}

void CachedMemory::WritebackAll() {
  // Each page may leave the list as its last kept line goes: from the end, nothing is skipped.
  for (std::uint32_t i = holdingCount_; i-- > 0;) Writeback(holding_[i] * kPageSize, kPageSize);
}

void CachedMemory::Invalidate(std::uint32_t offset, std::uint32_t size) {
  if (size == 0 || offset >= size_ || heldCount_ == 0) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const auto lastLine = static_cast<std::uint32_t>((end - 1) / kLineSize);
  for (std::uint32_t line = offset / kLineSize; line <= lastLine; ++line) {
    const std::uint32_t page = line / kLinesPerPage;
    // The CPU never touched the page: no line of it has anything to drop.
    if (pageHeld_[page] == 0) {
      line = (page + 1) * kLinesPerPage - 1;
      continue;
    }
    // The dirty line is reverted from the shadow, so the CPU's stores to it are lost.
    if (pageState_[page] == kTracked && LineDiffers(line)) {
      const std::uint32_t at = line * kLineSize;
      std::memcpy(host_ + at, shadow_ + at, kLineSize);
    }
    // A kept line drops its copy. Any other line loses its changed flag and writer, since the CPU
    // holds nothing of it that could be stale.
    if ((lineFlags_[line] & kKept) != 0) {
      DropKept(line);
    } else if (pageState_[page] != kUnmodelled) {
      lineFlags_[line] = 0;
    }
  }
}

void CachedMemory::WritebackInvalidateAll() {
  // Once everything is written back, every touched page's line flags are cleared; page states and
  // the held count stay as they are.
  WritebackAll();
  for (std::uint32_t page = 0; page < pageCount_; ++page) {
    if (pageHeld_[page] == 0) continue;
    std::fill_n(lineFlags_.get() + page * kLinesPerPage, kLinesPerPage, std::uint8_t{0});
  }
}

void CachedMemory::CpuAccess(std::uint32_t offset, std::uint32_t size, bool store) {
  if (size == 0 || offset >= size_) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const auto lastLine = static_cast<std::uint32_t>((end - 1) / kLineSize);
  for (std::uint32_t line = offset / kLineSize; line <= lastLine;) {
    const std::uint32_t page = line / kLinesPerPage;
    const std::uint32_t pageLast = std::min(lastLine, (page + 1) * kLinesPerPage - 1);
    if (pageState_[page] == kClosed) {
      Open(page, line, pageLast, store);
    } else if (pageState_[page] == kRead && store) {
      Track(page);
    }
    line = pageLast + 1;
  }
}

// A new owner's block: every line flag and kept copy is discarded without a writeback, the page
// leaves both counts and closes, and the host's bytes stay untouched.
void CachedMemory::Forget(std::uint32_t offset, std::uint32_t size) {
  if (size == 0 || offset >= size_) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const auto lastPage = static_cast<std::uint32_t>((end - 1) / kPageSize);
  for (std::uint32_t page = offset / kPageSize; page <= lastPage; ++page) {
    if (pageState_[page] == kUnmodelled) continue;
    std::fill_n(lineFlags_.get() + page * kLinesPerPage, kLinesPerPage, std::uint8_t{0});
    pageKept_[page] = 0;
    Unhold(page);
    if (pageHeld_[page] != 0) {
      pageHeld_[page] = 0;
      --heldCount_;
    }
    SetState(page, kClosed);
  }
}

std::optional<CachedMemory::DirtyByte> CachedMemory::FirstDirty(std::uint32_t offset,
                                                                std::uint32_t size) const {
  if (!MayHoldDirtyLines() || size == 0 || offset >= size_) return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  // The first and last lines may be partial, since lineEnd is clipped to the range. A line is
  // scanned byte by byte only once the whole comparison shows a difference.
  for (std::uint64_t at = offset; at < end;) {
    const auto line = static_cast<std::uint32_t>(at / kLineSize);
    const std::uint64_t lineEnd =
        std::min<std::uint64_t>((line + 1) * std::uint64_t{kLineSize}, end);
    const auto page = static_cast<std::uint32_t>(at / kPageSize);
    // A tracked line holds the CPU's bytes over the shadow; a kept one holds memory.
    const std::uint8_t* other = pageState_[page] == kTracked      ? shadow_
                                : (lineFlags_[line] & kKept) != 0 ? cpuCopy_
                                                                  : nullptr;
    if (other != nullptr && std::memcmp(host_ + at, other + at, lineEnd - at) != 0) {
      for (std::uint64_t byte = at; byte < lineEnd; ++byte) {
        if (host_[byte] != other[byte]) {
          return DirtyByte{static_cast<std::uint32_t>(byte), pageOwner_[page]};
        }
      }
    }
    at = lineEnd;
  }
  return std::nullopt;
}

}  // namespace host
