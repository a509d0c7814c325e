#include "memory/cached_memory.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace host {

namespace {

constexpr int kMaxAreas = 64;
std::atomic<CachedMemory*> gAreas[kMaxAreas];
std::atomic<int> gStorer{-1};
struct sigaction gPrevious;
std::once_flag gInstalled;

std::uint8_t* Map(std::uint32_t size, int flags) {
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(view);
}

// A second view of the same shared pages, with no file behind them for any limit to refuse.
std::uint8_t* SecondView(std::uint8_t* first, std::uint32_t size, int protection) {
  void* view = mremap(first, 0, size, MREMAP_MAYMOVE);
  if (view == MAP_FAILED) throw std::bad_alloc();
  mprotect(view, size, protection);
  return static_cast<std::uint8_t*>(view);
}

void Protect(std::uint8_t* page, int protection) {
  mprotect(page, CachedMemory::kPageSize, protection);
}

void OnSegmentationFault(int signal, siginfo_t* info, void* context);

void InstallFaultHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnSegmentationFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &gPrevious);
}

}  // namespace

// The signal side: a store through a view that is read-only at the moment.
struct CachedMemoryFaults {
  static bool Handle(CachedMemory& area, const std::uint8_t* address) {
    if (address >= area.cachedView_ && address < area.cachedView_ + area.size_) {
      const auto page =
          static_cast<std::uint32_t>(address - area.cachedView_) / CachedMemory::kPageSize;
      if (area.pageState_[page] != CachedMemory::kClean) return false;
      area.Track(page);
      return true;
    }
    if (address >= area.uncachedView_ && address < area.uncachedView_ + area.size_) {
      const auto page =
          static_cast<std::uint32_t>(address - area.uncachedView_) / CachedMemory::kPageSize;
      if (area.pageState_[page] != CachedMemory::kTracked) return false;
      area.Untrack(page);
      return true;
    }
    return false;
  }
};

namespace {

void OnSegmentationFault(int signal, siginfo_t* info, void* context) {
  const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
  for (auto& slot : gAreas) {
    CachedMemory* area = slot.load(std::memory_order_acquire);
    if (area != nullptr && CachedMemoryFaults::Handle(*area, address)) return;
  }
  // Not a store the model waits for: whatever handled the signal before handles it now.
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

}  // namespace

CachedMemory::CachedMemory(std::uint32_t size)
    : size_(size),
      pageCount_(size / kPageSize),
      pageState_(new std::uint8_t[pageCount_]()),
      pageOwner_(new int[pageCount_]()),
      tracked_(new std::uint32_t[pageCount_]()),
      trackedAt_(new std::uint32_t[pageCount_]()),
      sticky_(new std::uint64_t[(size / kLineSize + 63) / 64]()) {
  std::call_once(gInstalled, InstallFaultHandler);
  try {
    host_ = Map(size, MAP_SHARED);
    cachedView_ = SecondView(host_, size, PROT_READ);
    uncachedView_ = SecondView(host_, size, PROT_READ | PROT_WRITE);
    shadow_ = Map(size, MAP_PRIVATE);
  } catch (...) {
    Release();
    throw;
  }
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
  if (slot_ >= 0) gAreas[slot_].store(nullptr, std::memory_order_release);
  slot_ = -1;
  for (std::uint8_t** view : {&host_, &cachedView_, &uncachedView_, &shadow_}) {
    if (*view != nullptr) munmap(*view, size_);
    *view = nullptr;
  }
}

void CachedMemory::StopModelling() {
  mprotect(cachedView_, size_, PROT_READ | PROT_WRITE);
  std::fill_n(pageState_.get(), pageCount_, std::uint8_t{kUnmodelled});
}

void CachedMemory::SetStorer(int owner) { gStorer.store(owner, std::memory_order_relaxed); }

void CachedMemory::Track(std::uint32_t page) {
  const std::uint32_t offset = page * kPageSize;
  std::memcpy(shadow_ + offset, host_ + offset, kPageSize);
  Protect(cachedView_ + offset, PROT_READ | PROT_WRITE);
  Protect(uncachedView_ + offset, PROT_READ);
  pageState_[page] = kTracked;
  pageOwner_[page] = gStorer.load(std::memory_order_relaxed);
  trackedAt_[page] = trackedCount_;
  tracked_[trackedCount_++] = page;
}

void CachedMemory::Untrack(std::uint32_t page) {
  const std::uint32_t firstLine = page * (kPageSize / kLineSize);
  for (std::uint32_t line = firstLine; line < firstLine + kPageSize / kLineSize; ++line) {
    if (LineDiffers(line)) SetSticky(line);
  }
  const std::uint32_t offset = page * kPageSize;
  Protect(cachedView_ + offset, PROT_READ);
  Protect(uncachedView_ + offset, PROT_READ | PROT_WRITE);
  pageState_[page] = kClean;
  const std::uint32_t last = tracked_[--trackedCount_];
  tracked_[trackedAt_[page]] = last;
  trackedAt_[last] = trackedAt_[page];
}

bool CachedMemory::LineDiffers(std::uint32_t line) const {
  const std::uint32_t offset = line * kLineSize;
  return std::memcmp(host_ + offset, shadow_ + offset, kLineSize) != 0;
}

void CachedMemory::SetSticky(std::uint32_t line) {
  if (IsSticky(line)) return;
  sticky_[line / 64] |= std::uint64_t{1} << (line % 64);
  ++stickyCount_;
}

void CachedMemory::ClearSticky(std::uint32_t line) {
  if (!IsSticky(line)) return;
  sticky_[line / 64] &= ~(std::uint64_t{1} << (line % 64));
  --stickyCount_;
}

void CachedMemory::Writeback(std::uint32_t offset, std::uint32_t size) {
  if (size == 0 || offset >= size_ || !MayHoldDirtyLines()) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const std::uint32_t lastLine = static_cast<std::uint32_t>((end + kLineSize - 1) / kLineSize);
  for (std::uint32_t line = offset / kLineSize; line < lastLine; ++line) {
    ClearSticky(line);
    const std::uint32_t at = line * kLineSize;
    if (pageState_[at / kPageSize] == kTracked) std::memcpy(shadow_ + at, host_ + at, kLineSize);
  }
}

void CachedMemory::WritebackAll() {
  if (stickyCount_ > 0) {
    std::fill_n(sticky_.get(), (size_ / kLineSize + 63) / 64, std::uint64_t{0});
    stickyCount_ = 0;
  }
  for (std::uint32_t i = 0; i < trackedCount_; ++i) {
    const std::uint32_t at = tracked_[i] * kPageSize;
    std::memcpy(shadow_ + at, host_ + at, kPageSize);
  }
}

void CachedMemory::KeepDirtyLines(std::uint32_t offset, std::uint32_t size) {
  if (size == 0 || offset >= size_) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  const std::uint32_t lastLine = static_cast<std::uint32_t>((end + kLineSize - 1) / kLineSize);
  for (std::uint32_t line = offset / kLineSize; line < lastLine; ++line) {
    const std::uint32_t page = line * kLineSize / kPageSize;
    if (pageState_[page] != kTracked) {
      line = (page + 1) * (kPageSize / kLineSize) - 1;
      continue;
    }
    if (LineDiffers(line)) SetSticky(line);
  }
}

void CachedMemory::ShadowWrite(std::uint32_t offset, std::uint32_t size) {
  if (size == 0 || offset >= size_) return;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  for (std::uint64_t at = offset; at < end;) {
    const std::uint64_t pageEnd = std::min<std::uint64_t>((at / kPageSize + 1) * kPageSize, end);
    if (pageState_[at / kPageSize] == kTracked) {
      std::memcpy(shadow_ + at, host_ + at, pageEnd - at);
    }
    at = pageEnd;
  }
}

std::optional<CachedMemory::DirtyByte> CachedMemory::FirstDirty(std::uint32_t offset,
                                                                std::uint32_t size) const {
  if (!MayHoldDirtyLines() || size == 0 || offset >= size_) return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + size, size_);
  for (std::uint64_t at = offset; at < end;) {
    const std::uint32_t line = static_cast<std::uint32_t>(at / kLineSize);
    const std::uint64_t lineEnd =
        std::min<std::uint64_t>((line + 1) * std::uint64_t{kLineSize}, end);
    const std::uint32_t page = static_cast<std::uint32_t>(at / kPageSize);
    if (IsSticky(line)) return DirtyByte{static_cast<std::uint32_t>(at), pageOwner_[page]};
    if (pageState_[page] == kTracked && std::memcmp(host_ + at, shadow_ + at, lineEnd - at) != 0) {
      for (std::uint64_t byte = at; byte < lineEnd; ++byte) {
        if (host_[byte] != shadow_[byte]) {
          return DirtyByte{static_cast<std::uint32_t>(byte), pageOwner_[page]};
        }
      }
    }
    at = lineEnd;
  }
  return std::nullopt;
}

}  // namespace host
