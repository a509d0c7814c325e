#include "cpu/mips_core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/hex_text.h"
#include "cpu/break_code.h"
#include "cpu/console_operation.h"
#include "cpu/core_internals.h"
#include "cpu/forbidden_instruction.h"
#include "cpu/jump_register.h"
#include "cpu/memory_access.h"
#include "memory/guest_memory.h"

namespace host {

namespace {

// Exceptions as the core numbers them.
constexpr std::uint32_t kAddressErrorLoad = 12;
constexpr std::uint32_t kAddressErrorStore = 13;
constexpr std::uint32_t kSystemCall = 17;
constexpr std::uint32_t kBreakpoint = 18;
constexpr std::uint32_t kCoprocessorUnusable = 19;
constexpr std::uint32_t kReservedInstruction = 20;
constexpr std::uint32_t kOverflow = 21;
constexpr std::uint32_t kTrap = 22;

// Where the start-up code that sets the CPU's mode runs, once, in kernel RAM.
constexpr std::uint32_t kBootAddress = MipsCore::kKernelRamAddress + 0x4000;
constexpr std::uint32_t kBootSize = 0x1000;

int UnicornRegister(int reg) { return UC_MIPS_REG_0 + reg; }

bool InKernelRam(std::uint32_t address) {
  return (address & ~kUncachedOffset) - MipsCore::kKernelRamAddress < MipsCore::kKernelRamSize;
}

}  // namespace

CoreContext::~CoreContext() {
  if (saved_ != nullptr) uc_context_free(saved_);
}

MipsCore::MipsCore(GuestMemory& memory)
    : memory_(memory), scratchpad_(new std::uint8_t[kScratchpadSize]()) {
  Check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_),
        "cannot start");
  try {
    // A 32-bit core with a floating-point unit, as the console's; its double-precision forms,
    // which the console's lacks, are forbidden where they stand.
    Check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KF), "cannot choose the CPU");
    constexpr std::uint32_t kData = UC_PROT_READ | UC_PROT_WRITE;
    // The cached and uncached views are separate host views of the same bytes, so the data
    // cache's model can tell a cached store from an uncached one.
    const struct {
      std::uint32_t base;
      CachedMemory& area;
    } areas[] = {{kVramAddress, memory_.VramArea()}, {kUserRamAddress, memory_.UserRamArea()}};
    for (const auto& area : areas) {
      Check(uc_mem_map_ptr(uc_, area.base, area.area.size(), kData, area.area.cachedView()),
            "cannot map guest memory");
      Check(uc_mem_map_ptr(uc_, area.base + kUncachedOffset, area.area.size(), kData,
                           area.area.uncachedView()),
            "cannot map guest memory");
    }
    // The scratchpad: fast memory of the CPU's own, which user modules may use.
    Check(uc_mem_map_ptr(uc_, kScratchpadAddress, kScratchpadSize, kData, scratchpad_.get()),
          "cannot map the scratchpad");
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0),
          "cannot watch system calls");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock), this, 1, 0),
          "cannot count instructions");
    Check(uc_hook_add(uc_, &hook,
                      UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_READ_PROT | UC_HOOK_MEM_FETCH_PROT,
                      reinterpret_cast<void*>(&OnInvalidMemory), this, 1, 0),
          "cannot watch memory faults");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT,
                      reinterpret_cast<void*>(&OnProtectedStore), this, 1, 0),
          "cannot watch stores into code");
    EnterUserMode();
    Save(fresh_);
  } catch (...) {
    uc_close(uc_);
    throw;
  }
}

MipsCore::~MipsCore() { uc_close(uc_); }

void MipsCore::EnterUserMode() {
  // Four TLB entries of two 256 MiB pages each map the whole user segment onto itself, cacheable,
  // dirty (writable) and valid; wired, so nothing replaces them. Then the status word: user mode,
  // the floating-point unit usable, interrupts off.
  constexpr std::uint32_t kPageMask = 0x1FFFE000;
  constexpr std::uint32_t kHalf = 0x10000000;
  constexpr std::uint32_t kEntryFlags = (3 << 3) | 0x7;
  constexpr std::uint32_t kStatusUserWithFpu = (1u << 29) | (2u << 3);
  constexpr int kT0 = 8;
  std::vector<std::uint32_t> code;
  const auto load = [&](std::uint32_t value) {
    code.push_back(0x3C000000u | kT0 << 16 | value >> 16);                   // lui t0, high
    code.push_back(0x34000000u | kT0 << 21 | kT0 << 16 | (value & 0xFFFF));  // ori t0, t0, low
  };
  const auto toCop0 = [&](int reg) { code.push_back(0x40800000u | kT0 << 16 | reg << 11); };
  for (std::uint32_t entry = 0; entry < 4; ++entry) {
    const std::uint32_t virtualPair = entry * 2 * kHalf;
    load(entry);
    toCop0(0);  // Index
    load(kPageMask);
    toCop0(5);  // PageMask
    load(virtualPair);
    toCop0(10);  // EntryHi
    load((virtualPair >> 12) << 6 | kEntryFlags);
    toCop0(2);  // EntryLo0
    load(((virtualPair + kHalf) >> 12) << 6 | kEntryFlags);
    toCop0(3);                   // EntryLo1
    code.push_back(0x42000002);  // tlbwi
  }
  load(4);
  toCop0(6);  // Wired
  load(kStatusUserWithFpu);
  toCop0(12);  // Status
  code.push_back(0);
  std::vector<std::uint8_t> page(kBootSize, 0);
  std::memcpy(page.data(), code.data(), code.size() * 4);
  Check(uc_mem_map_ptr(uc_, kBootAddress, kBootSize, UC_PROT_READ | UC_PROT_EXEC, page.data()),
        "cannot map the start-up code");
  stopAt_ = code.size();
  const uc_err error = uc_emu_start(
      uc_, kBootAddress, kBootAddress + static_cast<std::uint32_t>(code.size()) * 4, 0, 0);
  uc_mem_unmap(uc_, kBootAddress, kBootSize);
  uc_ctl_remove_cache(uc_, kBootAddress, kBootAddress + kBootSize);
  Check(error, "cannot enter user mode");
  std::uint32_t status = 0;
  uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
  if (status != kStatusUserWithFpu) throw std::runtime_error("MIPS core: cannot enter user mode");
  executed_ = 0;
}

std::vector<AddressRun> RunsAtWidestGaps(std::span<const std::uint32_t> addresses,
                                         std::size_t most) {
  if (addresses.empty()) return {};
  std::vector<std::size_t> splits;  // a run ends after addresses[i]
  if (addresses.size() <= most) {
    for (std::size_t i = 0; i + 1 < addresses.size(); ++i) splits.push_back(i);
  } else {
    std::vector<std::size_t> gaps(addresses.size() - 1);
    for (std::size_t i = 0; i < gaps.size(); ++i) gaps[i] = i;
    const auto widest = gaps.begin() + static_cast<std::ptrdiff_t>(most - 1);
    std::nth_element(gaps.begin(), widest, gaps.end(), [&](std::size_t a, std::size_t b) {
      return addresses[a + 1] - addresses[a] > addresses[b + 1] - addresses[b];
    });
    splits.assign(gaps.begin(), widest);
    std::sort(splits.begin(), splits.end());
  }
  splits.push_back(addresses.size() - 1);
  std::vector<AddressRun> runs;
  std::size_t first = 0;
  for (const std::size_t last : splits) {
    runs.push_back({addresses[first], addresses[last]});
    first = last + 1;
  }
  return runs;
}

void MipsCore::ForbidInstructions(std::span<const std::uint32_t> addresses) {
  // Each run is one hook whose instructions all call OnForbidden, which looks the word up.
  for (const AddressRun run : RunsAtWidestGaps(addresses, kMostForbiddenHooks)) {
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnForbidden), this,
                      run.first, run.last),
          "cannot watch an instruction");
    forbiddenHooks_.push_back({run.first, run.last, hook});
    ForgetCode(run.first, run.last - run.first + 4);
  }
  const std::size_t before = forbidden_.size();
  forbidden_.insert(forbidden_.end(), addresses.begin(), addresses.end());
  std::inplace_merge(forbidden_.begin(), forbidden_.begin() + static_cast<std::ptrdiff_t>(before),
                     forbidden_.end());
}

void MipsCore::ForgetForbidden(std::uint32_t address, std::uint32_t size) {
  const auto inside = [&](std::uint32_t at) { return at >= address && at - address < size; };
  std::erase_if(forbidden_, inside);
  std::erase_if(forbiddenHooks_, [&](const ForbiddenHook& entry) {
    if (!inside(entry.first)) return false;
    uc_hook_del(uc_, entry.hook);
    return true;
  });
}

void MipsCore::OnForbidden(uc_struct* /*uc*/, std::uint64_t address, std::uint32_t /*size*/,
                           void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  const auto at = static_cast<std::uint32_t>(address);
  if (!std::binary_search(core.forbidden_.begin(), core.forbidden_.end(), at)) return;
  // A word changed since the module loaded is judged by the written words' own hook.
  if (std::binary_search(core.watchedWritten_.begin(), core.watchedWritten_.end(), at)) return;
  const std::uint32_t word = core.ReadWord(at);
  if (const auto operation = FindConsoleOperation(word)) {
    core.RunConsoleOperation(at, word, *operation);
    return;
  }
  const auto forbidden = FindForbidden(word);
  if (!forbidden) return;
  core.Fault(at, FaultReason(*forbidden));
}

void MipsCore::Fault(std::uint32_t address, std::string reason, CoreStop::Cause cause) {
  stopped_ = true;
  stop_ = {CoreStop::Kind::kFault, 0, address, std::move(reason)};
  stop_.cause = cause;
  uc_emu_stop(uc_);
}

void MipsCore::RunConsoleOperation(std::uint32_t at, std::uint32_t word,
                                   ConsoleOperation operation) {
  // Skipping an instruction by its PC would drop the branch it is the delay slot of: refused
  // rather than run wrongly, whenever the word before it branches.
  if (HasDelaySlot(ReadWord(at - 4))) return Fault(at, NotRunHere(operation));
  std::uint32_t hi = 0;
  std::uint32_t lo = 0;
  uc_reg_read(uc_, UC_MIPS_REG_HI, &hi);
  uc_reg_read(uc_, UC_MIPS_REG_LO, &lo);
  const ConsoleResult result = Compute(
      operation, {Get(static_cast<Register>((word >> 21) & 31)),
                  Get(static_cast<Register>((word >> 16) & 31)), std::uint64_t{hi} << 32 | lo});
  const auto rd = static_cast<Register>((word >> 11) & 31);
  if (result.rd && rd != kZero) Set(rd, *result.rd);
  hi = static_cast<std::uint32_t>(result.hiLo >> 32);
  lo = static_cast<std::uint32_t>(result.hiLo);
  uc_reg_write(uc_, UC_MIPS_REG_HI, &hi);
  uc_reg_write(uc_, UC_MIPS_REG_LO, &lo);
  // A new PC from a hook makes the core go on from there: the instruction itself never runs.
  SetPc(at + 4);
}

bool MipsCore::RunnableElsewhere(std::uint32_t address, std::uint32_t size) {
  if (runnable_.empty()) return true;
  const auto after = std::upper_bound(
      runnable_.begin(), runnable_.end(), address,
      [](std::uint32_t value, const CodeRange& range) { return value < range.address; });
  if (after == runnable_.begin()) return false;
  const CodeRange& range = *std::prev(after);
  if (address - range.address >= range.size || size > range.size - (address - range.address)) {
    return false;
  }
  lastRunnable_ = range;
  return true;
}

void MipsCore::SetExecutable(std::uint32_t address, std::uint32_t size, bool executable) {
  std::erase_if(executable_, [&](const CodeRange& range) {
    return range.address - address < size || address - range.address < range.size;
  });
  if (executable) executable_.push_back({address, size});
  SetPagePermissions(address, size);
}

void MipsCore::SetPagePermissions(std::uint32_t address, std::uint32_t size) {
  // Page by page: code is never writable in the core's view, so a store into it is caught; only
  // the running module's code pages run.
  for (std::uint64_t page = PageFloor(address); page < std::uint64_t{address} + size;
       page += kPageSize) {
    const auto at = static_cast<std::uint32_t>(page);
    const bool code = written_.Overlaps(at, kPageSize);
    const bool runs = std::any_of(executable_.begin(), executable_.end(), [&](CodeRange range) {
      return range.address < page + kPageSize && at < std::uint64_t{range.address} + range.size;
    });
    const std::uint32_t data = UC_PROT_READ | (code ? UC_PROT_NONE : UC_PROT_WRITE);
    Check(uc_mem_protect(uc_, at, kPageSize, data | (runs ? UC_PROT_EXEC : UC_PROT_NONE)),
          "cannot change code permissions");
    if (at - kUserRamAddress < kUserRamSize) {
      Check(uc_mem_protect(uc_, at + kUncachedOffset, kPageSize, data),
            "cannot change code permissions");
    }
  }
}

void MipsCore::ForgetCode(std::uint32_t address, std::uint32_t size) {
  uc_ctl_remove_cache(uc_, address, std::uint64_t{address} + size);
}

void MipsCore::ForgetGuestCode() {
  // Only guest memory holds code: a flush of the whole translation cache would write all of it.
  for (const std::uint32_t view : {0u, kUncachedOffset}) {
    ForgetCode(kVramAddress + view, kVramSize);
    ForgetCode(kUserRamAddress + view, kUserRamSize);
  }
}

std::uint32_t MipsCore::Get(Register reg) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, UnicornRegister(reg), &value);
  return value;
}

void MipsCore::Set(Register reg, std::uint32_t value) {
  uc_reg_write(uc_, UnicornRegister(reg), &value);
}

std::uint32_t MipsCore::Pc() const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, UC_MIPS_REG_PC, &value);
  return value;
}

void MipsCore::SetPc(std::uint32_t address) { uc_reg_write(uc_, UC_MIPS_REG_PC, &address); }

void MipsCore::ClearRegisters() { Restore(fresh_); }

void MipsCore::Save(CoreContext& context) {
  if (context.saved_ == nullptr)
    Check(uc_context_alloc(uc_, &context.saved_), "no room for a context");
  Check(uc_context_save(uc_, context.saved_), "cannot save a context");
}

void MipsCore::Restore(const CoreContext& context) {
  Check(uc_context_restore(uc_, context.saved_), "cannot restore a context");
}

CoreStop MipsCore::Run(std::uint64_t limit, SystemCallHandler& handler) {
  handler_ = &handler;
  stopped_ = false;
  stop_ = {};
  const std::uint64_t used = InstructionsCounted();
  stopAt_ = limit > UINT64_MAX - used ? UINT64_MAX : used + limit;  // saturates
  // The end address is one no code can reach by running into it.
  runStart_ = Pc();
  firstBlock_ = true;
  lastWasBranch_ = false;
  const uc_err error = uc_emu_start(uc_, Pc(), 0xFFFFFFFC, 0, 0);
  if (stopped_) return stop_;
  if (error == UC_ERR_FETCH_UNMAPPED && invalidType_ == UC_MEM_FETCH_UNMAPPED &&
      invalidAddress_ == kReturnAddress) {
    return {CoreStop::Kind::kReturned, 0, kReturnAddress, {}};
  }
  CoreStop fault;
  fault.kind = CoreStop::Kind::kFault;
  fault.address = Pc();
  fault.cause = CoreStop::Cause::kMemory;
  fault.badAddress =
      error == UC_ERR_FETCH_UNMAPPED || error == UC_ERR_FETCH_PROT ? Pc() : invalidAddress_;
  if (error == UC_ERR_READ_UNMAPPED || error == UC_ERR_WRITE_UNMAPPED ||
      error == UC_ERR_READ_PROT || error == UC_ERR_WRITE_PROT) {
    // The core's PC is the block's start here: find the access itself.
    const auto access = FaultingAccess([](const MemoryOperand& operand, std::uint32_t invalid) {
      return invalid >= operand.address && invalid - operand.address < operand.width;
    });
    if (access) fault.address = access->instruction;
  }
  switch (error) {
    case UC_ERR_OK:
      fault.reason = "jump out of the module";
      break;
    case UC_ERR_READ_UNMAPPED:
      fault.reason =
          InKernelRam(invalidAddress_)
              ? "read from " + HexWord(invalidAddress_) + ", kernel RAM a user module may not reach"
              : "read from unmapped address " + Hex(invalidAddress_);
      break;
    case UC_ERR_WRITE_UNMAPPED:
      fault.reason =
          InKernelRam(invalidAddress_)
              ? "write to " + HexWord(invalidAddress_) + ", kernel RAM a user module may not reach"
              : "write to unmapped address " + Hex(invalidAddress_);
      break;
    case UC_ERR_FETCH_UNMAPPED:
      fault.reason = "jump to unmapped address";
      break;
    case UC_ERR_FETCH_PROT:
      fault.reason = "jump out of the module";
      break;
    case UC_ERR_WRITE_PROT:
      fault.reason = "write to protected address " + Hex(invalidAddress_);
      break;
    case UC_ERR_READ_PROT:
      fault.reason = "read from protected address " + Hex(invalidAddress_);
      break;
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
      fault.reason = "unaligned access at " + Hex(invalidAddress_);
      break;
    default:
      fault.reason = uc_strerror(error);
      break;
  }
  return fault;
}

std::uint32_t MipsCore::ReadWord(std::uint32_t address) const {
  // Every service call reads its stub: guest memory is read straight from the host's bytes, far
  // cheaper than through the core.
  std::uint32_t word = 0;
  if (const std::uint8_t* bytes = memory_.Translate(ModuleAddress{address}, sizeof word)) {
    std::memcpy(&word, bytes, sizeof word);
  } else if (uc_mem_read(uc_, address, &word, sizeof word) != UC_ERR_OK) {
    return 0;
  }
  return word;
}

void MipsCore::OnInterrupt(uc_struct* uc, std::uint32_t number, void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  // A hook stopped the run before this instruction, but the core went on to it: the hook's reason.
  if (core.stopped_) {
    uc_emu_stop(uc);
    return;
  }
  if (number == kSystemCall) {
    // Import stubs never reach here: their calls are made before the stub runs.
    core.Fault(core.Pc() - 4,
               "system call outside an import stub: on the console its number is assigned at load");
    return;
  }
  core.FaultFromException(number);
  core.stopped_ = true;
  uc_emu_stop(uc);
}

void MipsCore::AddImportStubs(std::span<const ImportStub> stubs) {
  if (stubs.empty()) return;
  // One hook over the module's stubs, which the linker keeps together.
  uc_hook hook;
  const std::uint32_t first = stubs.front().address;
  const std::uint32_t last = stubs.back().address;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnStub), this, first, last),
        "cannot bind import stubs");
  stubHooks_.push_back({first, last, hook});
  ForgetCode(first, last - first + 8);
  const std::size_t before = stubs_.size();
  stubs_.insert(stubs_.end(), stubs.begin(), stubs.end());
  std::inplace_merge(
      stubs_.begin(), stubs_.begin() + static_cast<std::ptrdiff_t>(before), stubs_.end(),
      [](const ImportStub& a, const ImportStub& b) { return a.address < b.address; });
}

void MipsCore::ForgetImportStubs(std::uint32_t address, std::uint32_t size) {
  const auto inside = [&](std::uint32_t at) { return at - address < size; };
  std::erase_if(stubs_, [&](const ImportStub& stub) { return inside(stub.address); });
  std::erase_if(stubHooks_, [&](const ForbiddenHook& entry) {
    if (!inside(entry.first)) return false;
    uc_hook_del(uc_, entry.hook);
    return true;
  });
}

void MipsCore::OnStub(uc_struct* uc, std::uint64_t address, std::uint32_t /*size*/, void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  const auto at = static_cast<std::uint32_t>(address);
  // A breakpoint on the stub stops before the call, whichever hook the core calls first.
  if (core.stopped_) return;
  if (std::binary_search(core.breakpointAddresses_.begin(), core.breakpointAddresses_.end(), at)) {
    return core.DebugStop(at, CoreStop::Debug::kBreakpoint);
  }
  // A step that reaches a stub stops before the call; one that starts there makes it.
  if (core.stepping_ && at != core.runStart_) return core.DebugStop(at, CoreStop::Debug::kStep);
  const auto stub = std::lower_bound(
      core.stubs_.begin(), core.stubs_.end(), at,
      [](const ImportStub& entry, std::uint32_t value) { return entry.address < value; });
  if (stub == core.stubs_.end() || stub->address != at) return;
  // A stub the module rewrote runs as its words say.
  if (core.ReadWord(at) != kJumpRegisterRa ||
      core.ReadWord(at + 4) != (kSyscallOpcode | stub->number << 6)) {
    return;
  }
  // The call as the stub makes it, without running it: the core would run the system call in the
  // delay slot again after the return.
  core.callingStub_ = at;
  core.SetPc(core.Get(kRa));
  if (core.handler_->Handle(stub->number)) return;
  core.stopped_ = true;
  core.stop_.kind = CoreStop::Kind::kSystemCall;
  core.stop_.number = stub->number;
  uc_emu_stop(uc);
}

void MipsCore::FaultFromException(std::uint32_t exception) {
  stop_.kind = CoreStop::Kind::kFault;
  stop_.cause = CoreStop::Cause::kInstruction;
  // The core keeps no PC for these: the block they happened in tells where. An instruction the
  // core refuses ends the block it is in.
  const std::uint32_t lastInBlock = blockAddress_ + (blockSize_ >= 4 ? blockSize_ - 4 : 0);
  stop_.address = blockAddress_;
  switch (exception) {
    case kAddressErrorLoad:
    case kAddressErrorStore: {
      const auto faulted = [](const MemoryOperand& operand, std::uint32_t) {
        return (!operand.partial && operand.address % operand.width != 0) ||
               operand.address >= kKernelSegments;
      };
      const auto access = FaultingAccess(faulted);
      const char* kind = exception == kAddressErrorStore ? "write" : "read";
      stop_.cause = CoreStop::Cause::kMemory;
      if (access) stop_.badAddress = access->address;
      if (!access) {
        DescribeBadJump();
        break;
      }
      stop_.address = access->instruction;
      // The registers are those after the block's last completed instruction: an address is
      // named only when no other access of the block could be the one that faulted.
      if (!access->unique) {
        stop_.reason = std::string(kind) +
                       " from a kernel address (0x80000000 and above) a user module may not "
                       "reach, or an unaligned one";
      } else if (access->address >= kKernelSegments) {
        stop_.reason = std::string(kind) + (exception == kAddressErrorStore ? " to " : " from ") +
                       HexWord(access->address) + ", a kernel address a user module may not reach";
      } else {
        stop_.reason = std::string("unaligned ") + kind + " at " + HexWord(access->address);
      }
      break;
    }
    case kReservedInstruction:
    case kCoprocessorUnusable: {
      stop_.address = lastInBlock;
      std::uint32_t word = ReadWord(lastInBlock);
      // The core may end the block at the branch when it refuses the word in its delay slot.
      if (const std::uint32_t next = ReadWord(lastInBlock + 4);
          HasDelaySlot(word) && (FindForbidden(next) || FindConsoleOperation(next))) {
        stop_.address = lastInBlock + 4;
        word = next;
      }
      const auto forbidden = FindForbidden(word);
      const auto operation = FindConsoleOperation(word);
      stop_.reason = forbidden   ? FaultReason(*forbidden)
                     : operation ? NotRunHere(*operation)
                     : exception == kReservedInstruction
                         ? "unknown instruction " + HexWord(word)
                         : "coprocessor instruction " + HexWord(word);
      break;
    }
    case kBreakpoint:
      stop_.address = lastInBlock;
      stop_.reason = BreakReason(ReadWord(lastInBlock));
      stop_.cause = BreakCode(ReadWord(lastInBlock)) == 7 ? CoreStop::Cause::kDivideByZero
                                                          : CoreStop::Cause::kBreak;
      break;
    case kOverflow:
      stop_.reason = "arithmetic overflow in the block";
      stop_.cause = CoreStop::Cause::kArithmetic;
      break;
    case kTrap:
      stop_.reason = "trap in the block";
      stop_.cause = CoreStop::Cause::kArithmetic;
      break;
    default:
      stop_.reason = "exception " + std::to_string(exception) + " in the block";
      break;
  }
}

void MipsCore::DescribeBadJump() {
  // A run that starts there made no jump: its thread's pc was set there.
  if (firstBlock_) {
    stop_.address = stop_.badAddress = runStart_;
    stop_.reason =
        "the thread was to run at " + HexWord(runStart_) + ", " + WhyNoUserCodeAt(runStart_);
    return;
  }
  // The core refuses the target before any block of it: the jump is the block's last.
  for (std::uint32_t at = blockAddress_ + blockSize_; at > blockAddress_;) {
    at -= 4;
    const auto jump = JumpRegisterOf(ReadWord(at));
    if (!jump) continue;
    const std::uint32_t target = Get(static_cast<Register>(jump->target));
    const std::string why = WhyNoUserCodeAt(target);
    stop_.address = at;
    stop_.badAddress = target;
    // The registers are those after the delay slot, which may have changed the jump's.
    stop_.reason =
        std::string(jump->mnemonic) + " $" + RegisterName(jump->target) +
        (why.empty() ? " to a kernel or unaligned address" : " to " + HexWord(target) + ", " + why);
    return;
  }
  stop_.reason = "jump to a kernel or unaligned address";
}

std::optional<MipsCore::Access> MipsCore::FaultingAccess(
    bool (*faulted)(const MemoryOperand& operand, std::uint32_t invalid)) const {
  // The first load or store in the block whose address, with the registers as they stand, is the
  // faulting one: the accesses after it have not run.
  std::optional<Access> found;
  for (std::uint32_t at = blockAddress_; at < blockAddress_ + blockSize_; at += 4) {
    const std::uint32_t word = ReadWord(at);
    const auto access = MemoryAccessOf(word);
    if (!access) continue;
    const std::uint32_t address =
        AccessAddress(word, Get(static_cast<Register>((word >> 21) & 31)));
    const std::uint32_t width = access->width;
    const bool partial = access->partial;
    if (!faulted({address, width, partial}, invalidAddress_)) continue;
    if (found) {
      found->unique = false;
      break;
    }
    found = Access{at, address, true};
  }
  return found;
}

void MipsCore::OnBlock(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  core.blockAddress_ = static_cast<std::uint32_t>(address);
  core.blockSize_ = size;
  core.executed_ += size / 4;
  if (!core.Runnable(core.blockAddress_, size)) {
    // Data beside the module's code, on a page the core may run: the console would run a word
    // the loader never checked, so the host refuses it.
    core.stopped_ = true;
    core.stop_ = {CoreStop::Kind::kFault, 0, core.blockAddress_, "jump out of the module's code"};
    core.stop_.cause = CoreStop::Cause::kMemory;
    core.stop_.badAddress = core.blockAddress_;
    uc_emu_stop(uc);
    return;
  }
  if (core.stopOnReport_ && (core.reportPending_ || !core.memory_.VramArea().events().empty() ||
                             !core.memory_.UserRamArea().events().empty())) {
    core.reportPending_ = false;
    core.executed_ -= size / 4;  // the block does not run
    core.DebugStop(core.blockAddress_, CoreStop::Debug::kReport);
    return;
  }
  if (core.interrupt_ != nullptr && core.interrupt_->load(std::memory_order_relaxed)) {
    core.executed_ -= size / 4;  // the block does not run
    core.DebugStop(core.blockAddress_, CoreStop::Debug::kInterrupt);
    return;
  }
  // A run's first block always runs, so a run makes progress however small its limit.
  const bool first = std::exchange(core.firstBlock_, false);
  if (core.executed_ + core.charged_ > core.stopAt_ && !first) {
    // The block does not run, and the run goes on from it: the core's own PC may still be that
    // of a block before, when blocks are chained.
    core.executed_ -= size / 4;
    core.stopped_ = true;
    core.stop_.kind = CoreStop::Kind::kInstructionLimit;
    core.stop_.address = static_cast<std::uint32_t>(address);
    core.stop_.reason = "ran more instructions than the limit without waiting";
    core.SetPc(core.blockAddress_);
    uc_emu_stop(uc);
  }
}

void MipsCore::CountBlocks(BlockCounter& counter) {
  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnCountedBlock), &counter,
                    1, 0),
        "cannot profile");
  // Blocks translated before the hook existed would not call it.
  ForgetGuestCode();
}

void MipsCore::OnCountedBlock(uc_struct* /*uc*/, std::uint64_t address, std::uint32_t size,
                              void* counter) {
  static_cast<BlockCounter*>(counter)->Count(static_cast<std::uint32_t>(address), size / 4);
}

bool MipsCore::OnInvalidMemory(uc_struct* /*uc*/, int type, std::uint64_t address, int /*size*/,
                               std::int64_t /*value*/, void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  core.invalidAddress_ = static_cast<std::uint32_t>(address);
  core.invalidType_ = type;
  return false;
}

}  // namespace host
