// The core's side of code written at run time: stores into code pages caught, changed words
// watched until the instruction cache takes them.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "cpu/core_internals.h"
#include "cpu/forbidden_instruction.h"
#include "cpu/mips_core.h"
#include "memory/guest_memory.h"

namespace host {

void MipsCore::AddCode(std::span<const CodeRange> ranges) {
  for (const CodeRange& range : ranges) {
    const std::uint32_t offset = range.address - kUserRamAddress;
    if (offset >= kUserRamSize || range.size > kUserRamSize - offset) {
      throw std::invalid_argument("MIPS core: code outside user RAM");
    }
    written_.Add(range, {memory_.UserRam() + offset, range.size});
    SetPagePermissions(range.address, range.size);
  }
}

void MipsCore::RemoveCode(std::uint32_t address, std::uint32_t size) {
  written_.Remove(address, size);
  const auto inside = [&](std::uint32_t at) { return at - address < size; };
  const std::size_t before = watchedWritten_.size();
  std::erase_if(watchedWritten_, inside);
  if (watchedWritten_.size() != before) HookWritten();
  SetPagePermissions(address, size);
}

bool MipsCore::OnProtectedStore(uc_struct* /*uc*/, int /*type*/, std::uint64_t address, int size,
                                std::int64_t value, void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  const auto at = static_cast<std::uint32_t>(address);
  const std::uint32_t cached = CachedAddress(at);
  const auto width = static_cast<std::uint32_t>(size);
  if (cached - kUserRamAddress >= kUserRamSize ||
      !core.written_.Overlaps(PageFloor(cached), kPageSize)) {
    core.invalidAddress_ = at;
    return false;
  }
  // The core's view of the page is read-only: the store is made here, through the same view, so
  // the data cache's model sees it as the CPU's.
  CachedMemory& ram = core.memory_.UserRamArea();
  std::uint8_t* view = at == cached ? ram.cachedView() : ram.uncachedView();
  std::memcpy(view + (cached - kUserRamAddress), &value, width);
  core.Charge(kCodeStoreInstructions);
  ++core.codeStores_;
  std::vector<std::uint32_t> changed;
  core.written_.Compare(
      cached, width, [&](std::uint32_t word) { return core.ReadWord(word); }, core.owner_, changed);
  core.Changed(changed);
  return true;
}

void MipsCore::SystemStored(std::uint32_t address, std::uint32_t size) {
  const std::uint32_t cached = CachedAddress(address);
  if (!written_.Overlaps(cached, size)) return;
  std::vector<std::uint32_t> changed;
  written_.Compare(
      cached, size, [&](std::uint32_t word) { return ReadWord(word); }, owner_, changed);
  Changed(changed);
}

void MipsCore::Changed(const std::vector<std::uint32_t>& addresses) {
  if (addresses.empty()) return;
  for (const std::uint32_t at : addresses) {
    ForgetCode(at, 4);
    const auto place = std::lower_bound(watchedWritten_.begin(), watchedWritten_.end(), at);
    if (place == watchedWritten_.end() || *place != at) watchedWritten_.insert(place, at);
  }
  HookWritten();
}

void MipsCore::InvalidateInstructionCache(std::uint32_t address, std::uint32_t size,
                                          const std::function<bool(std::uint32_t)>& writtenBack) {
  std::vector<std::uint32_t> settled;
  written_.Invalidate(CachedAddress(address), size, writtenBack, settled);
  if (settled.empty()) return;
  const std::size_t before = watchedWritten_.size();
  std::erase_if(watchedWritten_, [&](std::uint32_t at) {
    return std::binary_search(settled.begin(), settled.end(), at) &&
           !WatchedOnTheHost(ReadWord(at));
  });
  if (watchedWritten_.size() != before) HookWritten();
}

void MipsCore::HookWritten() {
  // Whole pages in runs split at the widest gaps: a module that writes much code still costs a
  // bounded number of hooks, and a written word costs only on the pages around it.
  for (const ForbiddenHook& entry : writtenHooks_) {
    uc_hook_del(uc_, entry.hook);
    ForgetCode(entry.first, entry.last - entry.first + 4);
  }
  writtenHooks_.clear();
  std::vector<std::uint32_t> pages;
  for (const std::uint32_t at : watchedWritten_) {
    if (pages.empty() || pages.back() != PageFloor(at)) pages.push_back(PageFloor(at));
  }
  for (const AddressRun run : RunsAtWidestGaps(pages, kMostWrittenHooks)) {
    const std::uint32_t to = run.last + kPageSize - 4;
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnWritten), this,
                      run.first, to),
          "cannot watch written code");
    writtenHooks_.push_back({run.first, to, hook});
    ForgetCode(run.first, to - run.first + 4);
  }
}

void MipsCore::OnWritten(uc_struct* /*uc*/, std::uint64_t address, std::uint32_t /*size*/,
                         void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  const auto at = static_cast<std::uint32_t>(address);
  if (!std::binary_search(core.watchedWritten_.begin(), core.watchedWritten_.end(), at)) return;
  const std::uint32_t word = core.ReadWord(at);
  if (WrittenCode::Change* change = core.written_.Unsettled(at); change && !change->reported) {
    change->reported = true;
    if (core.unsettledRuns_.size() < kMostUnsettledRuns) {
      core.unsettledRuns_.push_back({at, word, change->changer, core.owner_});
    }
    // Never between a branch and its slot: a word in a slot stops at the next block.
    if (core.stopOnReport_ && HasDelaySlot(core.ReadWord(at - 4))) {
      core.reportPending_ = true;
    } else if (core.stopOnReport_) {
      return core.DebugStop(at, CoreStop::Debug::kReport);
    }
  }
  if (const auto operation = FindConsoleOperation(word))
    return core.Fault(at, NotRunHere(*operation));
  if (const auto forbidden = FindForbidden(word)) core.Fault(at, FaultReason(*forbidden));
}

}  // namespace host
