/*
 * Runs MIPS32 little-endian guest code on Unicorn. Video memory and user RAM are each mapped
 * twice, at the cached and the uncached address, onto the same host bytes from GuestMemory. A page
 * of trampolines each makes one system call and returns. Run starts the engine at the current PC,
 * fed by three hooks: OnBlock counts instructions and records the block being run, OnInterrupt
 * passes system calls to the handler and turns other exceptions into faults, and OnInvalidMemory
 * records the bad address. A stop set by a hook wins; otherwise the engine's error becomes a
 * fault, placed on the exact access by decoding the block's loads and stores.
 */
#include "mips_core.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "guest_memory.h"
#include "hex_text.h"

namespace host {

namespace {

constexpr std::uint32_t kPageSize = 0x1000;
constexpr std::uint32_t kUncachedOffset = 0x40000000;
// Exceptions as the core numbers them.
constexpr std::uint32_t kAddressErrorLoad = 12;
constexpr std::uint32_t kAddressErrorStore = 13;
constexpr std::uint32_t kSystemCall = 17;
constexpr std::uint32_t kBreakpoint = 18;
constexpr std::uint32_t kCoprocessorUnusable = 19;
constexpr std::uint32_t kReservedInstruction = 20;
constexpr std::uint32_t kOverflow = 21;
constexpr std::uint32_t kTrap = 22;

constexpr std::uint32_t kSyscallOpcode = 0x0000000C;
constexpr std::uint32_t kJumpRegisterRa = 0x03E00008;

void Check(uc_err error, const char* what) {
  if (error != UC_ERR_OK) {
    throw std::runtime_error(std::string("MIPS core: ") + what + ": " + uc_strerror(error));
  }
}

std::uint32_t PageFloor(std::uint32_t address) { return address & ~(kPageSize - 1); }

std::uint64_t PageCeiling(std::uint64_t address) {
  return (address + kPageSize - 1) / kPageSize * kPageSize;
}

int UnicornRegister(int reg) { return UC_MIPS_REG_0 + reg; }

}  // namespace

CoreContext::~CoreContext() {
  if (saved_ != nullptr) uc_context_free(saved_);
}

MipsCore::MipsCore(GuestMemory& memory)
    : memory_(memory), trampolines_(new std::uint8_t[kTrampolineSize]()) {
  Check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_),
        "cannot start");
  try {
    // A core with no floating-point unit: the modules use none, and one would be a fault.
    Check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_4KC), "cannot choose the CPU");
    constexpr std::uint32_t kData = UC_PROT_READ | UC_PROT_WRITE;
    for (std::uint32_t base : {kVramAddress, kVramUncachedAddress}) {
      Check(uc_mem_map_ptr(uc_, base, kVramSize, kData, memory_.Vram()), "cannot map video memory");
    }
    for (std::uint32_t base : {kUserRamAddress, kUserRamAddress + kUncachedOffset}) {
      // UserRam() makes user RAM here if it does not exist yet, and both views share its bytes.
      Check(uc_mem_map_ptr(uc_, base, kUserRamSize, kData, memory_.UserRam()),
            "cannot map user RAM");
    }
    for (std::uint32_t number = 0; number <= kReturnNumber; ++number) {
      // Trampoline n holds a syscall carrying n in its code field, then a jr $ra, then a zero word
      // that serves as the nop in the jump's delay slot. For n = 3 the first word is 0x000000CC.
      const std::uint32_t words[4] = {(number << 6) | kSyscallOpcode, kJumpRegisterRa, 0, 0};
      std::memcpy(trampolines_.get() + number * kTrampolineStride, words, sizeof words);
    }
    Check(uc_mem_map_ptr(uc_, kTrampolineAddress, kTrampolineSize, UC_PROT_READ | UC_PROT_EXEC,
                         trampolines_.get()),
          "cannot map the trampolines");
    uc_hook hook;
    // A begin of 1 with an end of 0 is Unicorn's way of covering the whole address space. The hook
    // handle is overwritten, so the hooks last as long as the engine.
    Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0),
          "cannot watch system calls");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock), this, 1, 0),
          "cannot count instructions");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&OnInvalidMemory),
                      this, 1, 0),
          "cannot watch memory faults");
  } catch (...) {
    // The destructor does not run when the constructor throws, so the engine is closed here before
    // rethrowing.
    uc_close(uc_);
    throw;
  }
}

MipsCore::~MipsCore() { uc_close(uc_); }

void MipsCore::SetExecutable(std::uint32_t address, std::uint32_t size, bool executable) {
  // Permissions change by whole pages, so other code on the same page changes with it. For
  // example, 0x08804010 with size 0x20 covers 0x08804000 to 0x08805000. Read and write stay on
  // either way.
  const std::uint32_t start = PageFloor(address);
  const std::uint64_t end = PageCeiling(std::uint64_t{address} + size);
  const std::uint32_t permissions =
      UC_PROT_READ | UC_PROT_WRITE | (executable ? UC_PROT_EXEC : UC_PROT_NONE);
  Check(uc_mem_protect(uc_, start, end - start, permissions), "cannot change code permissions");
}

void MipsCore::ForgetCode(std::uint32_t address, std::uint32_t size) {
  // Drops code the engine has already translated for this range, so new bytes there take effect
  // when it runs again.
  uc_ctl_remove_cache(uc_, address, std::uint64_t{address} + size);
}

std::uint32_t MipsCore::Get(Register reg) const {
  std::uint32_t value = 0;
  // Register numbers are added to UC_MIPS_REG_0, which relies on the general registers being
  // numbered in a row.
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

void MipsCore::ClearRegisters() {
  // Starts at 1 because register 0 always reads as zero.
  for (int reg = 1; reg < 32; ++reg) Set(static_cast<Register>(reg), 0);
  const std::uint32_t zero = 0;
  uc_reg_write(uc_, UC_MIPS_REG_HI, &zero);
  uc_reg_write(uc_, UC_MIPS_REG_LO, &zero);
}

void MipsCore::Save(CoreContext& context) {
  // The context buffer is made on the first save and reused afterwards; Restore expects a Save to
  // have filled it.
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
  // executed_ keeps growing across runs, so the limit is added to it. The sum is capped rather
  // than wrapped: with executed_ at 10, any limit above UINT64_MAX - 10 gives UINT64_MAX.
  stopAt_ = limit > UINT64_MAX - executed_ ? UINT64_MAX : executed_ + limit;  // saturates
  // The end address is one no code can reach by running into it.
  const uc_err error = uc_emu_start(uc_, Pc(), 0xFFFFFFFC, 0, 0);
  // A stop filled in by a hook takes precedence over the engine's error.
  if (stopped_) return stop_;
  CoreStop fault;
  fault.kind = CoreStop::Kind::kFault;
  fault.address = Pc();
  if (error == UC_ERR_READ_UNMAPPED || error == UC_ERR_WRITE_UNMAPPED ||
      error == UC_ERR_READ_PROT || error == UC_ERR_WRITE_PROT) {
    // The core's PC is the block's start here: find the access itself.
    fault.address =
        FaultingAccess([](std::uint32_t address, std::uint32_t width, std::uint32_t invalid) {
          // Picks the access whose bytes include the address the memory hook recorded.
          return invalid >= address && invalid - address < width;
        });
  }
  switch (error) {
    case UC_ERR_OK:
      // Returning with no hook stop means the code ran into the end address.
      fault.reason = "jump out of the module";
      break;
    case UC_ERR_READ_UNMAPPED:
      fault.reason = "read from unmapped address " + Hex(invalidAddress_);
      break;
    case UC_ERR_WRITE_UNMAPPED:
      fault.reason = "write to unmapped address " + Hex(invalidAddress_);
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
  std::uint32_t word = 0;
  // A word that cannot be read comes back as 0, which decodes as neither a load nor a store.
  if (uc_mem_read(uc_, address, &word, sizeof word) != UC_ERR_OK) return 0;
  return word;
}

void MipsCore::OnInterrupt(uc_struct* uc, std::uint32_t number, void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  if (number == kSystemCall) {
    // The PC is already past the syscall: the code sits in its bits 6-25. Most calls return to
    // the module at once, so the run goes on without leaving the core.
    const std::uint32_t code = (core.ReadWord(core.Pc() - 4) >> 6) & 0xFFFFF;
    // When the handler returns true, the run continues without leaving the engine.
    if (core.handler_->Handle(code)) return;
    core.stop_.kind = CoreStop::Kind::kSystemCall;
    core.stop_.number = code;
  } else {
    core.FaultFromException(number);
  }
  // Both branches stop the engine, and Run then returns stop_.
  core.stopped_ = true;
  uc_emu_stop(uc);
}

void MipsCore::FaultFromException(std::uint32_t exception) {
  stop_.kind = CoreStop::Kind::kFault;
  // The core keeps no PC for these: the block they happened in tells where. An instruction the
  // core refuses ends the block it is in.
  const std::uint32_t lastInBlock = blockAddress_ + (blockSize_ >= 4 ? blockSize_ - 4 : 0);
  stop_.address = blockAddress_;
  switch (exception) {
    case kAddressErrorLoad:
    case kAddressErrorStore:
      stop_.address = FaultingAccess([](std::uint32_t address, std::uint32_t width, std::uint32_t) {
        return address % width != 0;
      });
      stop_.reason = exception == kAddressErrorLoad ? "unaligned or privileged read"
                                                    : "unaligned or privileged write";
      break;
    case kReservedInstruction:
      stop_.address = lastInBlock;
      stop_.reason = "unknown instruction " + HexWord(ReadWord(lastInBlock));
      break;
    case kCoprocessorUnusable:
      stop_.address = lastInBlock;
      stop_.reason = "coprocessor instruction " + HexWord(ReadWord(lastInBlock));
      break;
    case kBreakpoint:
      stop_.address = lastInBlock;
      stop_.reason = "breakpoint";
      break;
    // Overflow, trap and unknown exceptions keep the block's start as the address.
    case kOverflow:
      stop_.reason = "arithmetic overflow in the block";
      break;
    case kTrap:
      stop_.reason = "trap in the block";
      break;
    default:
      stop_.reason = "exception " + std::to_string(exception) + " in the block";
      break;
  }
}

// Takes a plain function pointer, so only lambdas without captures can be passed.
std::uint32_t MipsCore::FaultingAccess(bool (*faulted)(std::uint32_t address, std::uint32_t width,
                                                       std::uint32_t invalid)) const {
  // The first load or store in the block whose address, with the registers as they stand, is the
  // faulting one: the accesses after it have not run.
  for (std::uint32_t at = blockAddress_; at < blockAddress_ + blockSize_; at += 4) {
    const std::uint32_t word = ReadWord(at);
    std::uint32_t width = 0;
    // The opcode is the top 6 bits, and anything that is not a load or store is skipped.
    switch (word >> 26) {
      case 0x20:
      case 0x24:
      case 0x28:  // lb, lbu, sb
        width = 1;
        break;
      case 0x21:
      case 0x25:
      case 0x29:  // lh, lhu, sh
        width = 2;
        break;
      case 0x22:
      case 0x23:
      case 0x26:
      case 0x2A:
      case 0x2B:
      case 0x2E:  // lwl lw lwr swl sw swr
        width = 4;
        break;
      default:
        continue;
    }
    // The address is the base register (bits 21-25) plus the sign-extended 16-bit offset, so
    // 0xFFFC counts as -4.
    const std::uint32_t base = Get(static_cast<Register>((word >> 21) & 31));
    const auto offset = static_cast<std::int16_t>(word & 0xFFFF);
    if (faulted(base + static_cast<std::uint32_t>(offset), width, invalidAddress_)) return at;
  }
  // When no access matches, the block's start stands for the fault.
  return blockAddress_;
}

void MipsCore::OnBlock(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* opaque) {
  auto& core = *static_cast<MipsCore*>(opaque);
  core.blockAddress_ = static_cast<std::uint32_t>(address);
  core.blockSize_ = size;
  // Each block is counted whole on entry, at 4 bytes per instruction. So the run stops before a
  // block whose count takes the total past the limit.
  core.executed_ += size / 4;
  if (core.executed_ > core.stopAt_) {
    core.stopped_ = true;
    core.stop_.kind = CoreStop::Kind::kInstructionLimit;
    core.stop_.address = static_cast<std::uint32_t>(address);
    core.stop_.reason = "ran more instructions than the limit without waiting";
    uc_emu_stop(uc);
  }
}

bool MipsCore::OnInvalidMemory(uc_struct* /*uc*/, int /*type*/, std::uint64_t address, int /*size*/,
                               std::int64_t /*value*/, void* opaque) {
  static_cast<MipsCore*>(opaque)->invalidAddress_ = static_cast<std::uint32_t>(address);
  // Returning false leaves the access failed. The engine then stops with a memory error, which Run
  // reports together with this address.
  return false;
}

}  // namespace host
