// The core's side of a debugger: breakpoints hooked at exactly their addresses, watched data and
// single steps through a hook on every instruction that exists only while they do, and the
// registers in a debugger's order.
#include <unicorn/unicorn.h>

#include <algorithm>

#include "cpu/core_internals.h"
#include "cpu/forbidden_instruction.h"
#include "cpu/memory_access.h"
#include "cpu/mips_core.h"
#include "memory/guest_memory.h"

namespace host {

namespace {

// The debugger's register numbers.
constexpr int kStatus = 32;
constexpr int kLo = 33;
constexpr int kHi = 34;
constexpr int kPc = 37;
constexpr int kFirstFloat = 38;
constexpr int kFloatCount = 32;

// The core's name for a debugger's register, or -1 for one the core does not keep.
int UnicornRegisterOf(int index) {
  if (index >= 0 && index < 32) return UC_MIPS_REG_0 + index;
  if (index >= kFirstFloat && index < kFirstFloat + kFloatCount) {
    return UC_MIPS_REG_F0 + (index - kFirstFloat);
  }
  switch (index) {
    case kStatus:
      return UC_MIPS_REG_CP0_STATUS;
    case kLo:
      return UC_MIPS_REG_LO;
    case kHi:
      return UC_MIPS_REG_HI;
    case kPc:
      return UC_MIPS_REG_PC;
    default:
      return -1;
  }
}

}  // namespace

void MipsCore::SetBreakpoint(std::uint32_t address) {
  const auto place =
      std::lower_bound(breakpointAddresses_.begin(), breakpointAddresses_.end(), address);
  if (place != breakpointAddresses_.end() && *place == address) return;
  breakpointAddresses_.insert(place, address);
  // In a delay slot, the branch stops instead: nothing may stop between them.
  const std::uint32_t hooked = HasDelaySlot(ReadWord(address - 4)) ? address - 4 : address;
  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnBreakpoint), this, hooked,
                    hooked),
        "cannot set a breakpoint");
  breakpoints_.emplace_back(address, hook);
  ForgetCode(hooked, 4);
}

void MipsCore::ClearBreakpoint(std::uint32_t address) {
  std::erase(breakpointAddresses_, address);
  std::erase_if(breakpoints_, [&](const std::pair<std::uint32_t, std::size_t>& entry) {
    if (entry.first != address) return false;
    uc_hook_del(uc_, entry.second);
    ForgetCode(address - 4, 8);
    return true;
  });
}

void MipsCore::OnBreakpoint(uc_struct* /*uc*/, std::uint64_t address, std::uint32_t /*size*/,
                            void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  if (core.stopped_) return;
  core.DebugStop(static_cast<std::uint32_t>(address), CoreStop::Debug::kBreakpoint);
}

void MipsCore::SetWatches(std::vector<Watch> watches) {
  watches_ = std::move(watches);
  for (Watch& watch : watches_) watch.address = CachedAddress(watch.address);
  HookEveryInstruction();
}

void MipsCore::SetStepping(bool stepping) {
  stepping_ = stepping;
  stepStarted_ = false;
  HookEveryInstruction();
}

void MipsCore::HookEveryInstruction() {
  const bool wanted = stepping_ || !watches_.empty();
  if (wanted == everyInstructionHook_.has_value()) return;
  if (wanted) {
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnDebugInstruction), this,
                      1, 0),
          "cannot watch every instruction");
    everyInstructionHook_ = hook;
  } else {
    uc_hook_del(uc_, *everyInstructionHook_);
    everyInstructionHook_.reset();
  }
  ForgetGuestCode();
}

std::optional<std::uint32_t> MipsCore::WatchedAccess(std::uint32_t word, bool& store) const {
  const auto access = MemoryAccessOf(word);
  if (!access) return std::nullopt;
  const std::uint32_t address =
      CachedAddress(AccessAddress(word, Get(static_cast<Register>((word >> 21) & 31))));
  // A partial access touches the aligned word around its address.
  const std::uint32_t first = access->partial ? address & ~3u : address;
  for (const Watch& watch : watches_) {
    if ((access->store ? watch.writes : watch.reads) && first < watch.address + watch.size &&
        watch.address < first + access->width) {
      store = access->store;
      return address;
    }
  }
  return std::nullopt;
}

void MipsCore::OnDebugInstruction(uc_struct* /*uc*/, std::uint64_t address, std::uint32_t /*size*/,
                                  void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  if (core.stopped_) return;
  const auto at = static_cast<std::uint32_t>(address);
  const std::uint32_t word = core.ReadWord(at);
  const bool inDelaySlot = core.lastWasBranch_ && at == core.lastDebugged_ + 4;
  // The access a watch stopped before runs when the run resumes there: the debugger saw it.
  const bool resumed = core.watchResume_ == at;
  core.watchResume_.reset();
  core.lastDebugged_ = at;
  core.lastWasBranch_ = HasDelaySlot(word);
  // A delay slot belongs to its branch: checked, and stepped, with it.
  if (inDelaySlot) return;
  if (core.stepping_) {
    if (core.stepStarted_) return core.DebugStop(at, CoreStop::Debug::kStep);
    core.stepStarted_ = true;
  }
  if (core.watches_.empty() || resumed) return;
  bool store = false;
  auto watched = core.WatchedAccess(word, store);
  if (!watched && core.lastWasBranch_) watched = core.WatchedAccess(core.ReadWord(at + 4), store);
  if (watched) core.DebugStop(at, CoreStop::Debug::kWatch, *watched, store);
}

void MipsCore::DebugStop(std::uint32_t address, CoreStop::Debug why, std::uint32_t watched,
                         bool store) {
  stopped_ = true;
  stop_ = {CoreStop::Kind::kDebug, 0, address, {}};
  stop_.debug = why;
  stop_.badAddress = watched;
  stop_.watchedStore = store;
  stepStarted_ = false;
  if (why == CoreStop::Debug::kWatch) watchResume_ = address;
  // The run goes on from here: a stop at a block's start would otherwise leave the core's PC at
  // a block before, when blocks are chained.
  SetPc(address);
  uc_emu_stop(uc_);
}

std::uint32_t MipsCore::DebugRegister(const CoreContext* context, int index) const {
  const int reg = UnicornRegisterOf(index);
  if (reg < 0) return 0;
  std::uint64_t value = 0;  // the floating-point registers are read whole
  if (context == nullptr) {
    uc_reg_read(uc_, reg, &value);
  } else {
    uc_context_reg_read(context->saved_, reg, &value);
  }
  return static_cast<std::uint32_t>(value);
}

bool MipsCore::SetDebugRegister(CoreContext* context, int index, std::uint32_t value) {
  const int reg = UnicornRegisterOf(index);
  if (reg < 0 || reg == UC_MIPS_REG_CP0_STATUS || reg == UC_MIPS_REG_0) return false;
  std::uint64_t whole = value;
  if (context == nullptr) return uc_reg_write(uc_, reg, &whole) == UC_ERR_OK;
  return uc_context_reg_write(context->saved_, reg, &whole) == UC_ERR_OK;
}

}  // namespace host
