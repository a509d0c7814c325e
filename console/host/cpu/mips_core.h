// The console's CPU: a 32-bit little-endian MIPS core (Unicorn) over the guest address space.
// Video memory, user RAM and their uncached views are the very bytes the engine and the services
// use. A module calls the system through the import stubs its loader bound, `jr $ra` with
// `syscall n` in the delay slot; a system call anywhere else is a fault.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpu/code_range.h"
#include "cpu/written_code.h"

struct uc_struct;
struct uc_context;

namespace host {

class GuestMemory;
enum class ConsoleOperation;

// Why a run on the core stopped.
struct CoreStop {
  // kReturned: the code returned to the address a thread's start is given. kDebug: a breakpoint,
  // watchpoint, step or interrupt stopped it before the instruction at `address`.
  enum class Kind { kSystemCall, kFault, kInstructionLimit, kReturned, kDebug };
  // What kind of fault, as a debugger names it.
  enum class Cause { kNone, kMemory, kInstruction, kBreak, kDivideByZero, kArithmetic };
  // kReport: something the host reports (a cache or code report) happened in the run.
  enum class Debug { kNone, kBreakpoint, kStep, kWatch, kInterrupt, kReport };
  Kind kind = Kind::kSystemCall;
  std::uint32_t number = 0;   // the system call's number
  std::uint32_t address = 0;  // where a fault happened
  std::string reason;         // what the fault was
  Cause cause = Cause::kNone;
  std::uint32_t badAddress = 0;  // a memory fault's address, or a watched access's
  Debug debug = Debug::kNone;
  bool watchedStore = false;
};

// An import stub the loader bound: the address of its `jr $ra`, and its system call's number.
struct ImportStub {
  std::uint32_t address;
  std::uint32_t number;
};

// A changed code word that ran before the instruction cache was invalidated over it, with its
// line written back: the console may have run the old word.
struct UnsettledRun {
  std::uint32_t address;
  std::uint32_t word;
  int changer;
  int runner;
};

// Takes the system calls of a run as they happen, without leaving the core. Must not throw.
class SystemCallHandler {
 public:
  // The PC is already the caller's return address. Returns whether the run goes on; when not, the
  // run ends as a system call stop.
  virtual bool Handle(std::uint32_t number) = 0;

 protected:
  ~SystemCallHandler() = default;
};

// Takes each block of instructions as the core runs it, when a run is profiled. Must not throw.
class BlockCounter {
 public:
  virtual void Count(std::uint32_t address, std::uint32_t instructions) = 0;

 protected:
  ~BlockCounter() = default;
};

// A thread's registers, kept while another thread runs.
class CoreContext {
 public:
  CoreContext() = default;
  ~CoreContext();
  CoreContext(const CoreContext&) = delete;
  CoreContext& operator=(const CoreContext&) = delete;

 private:
  friend class MipsCore;
  uc_context* saved_ = nullptr;
};

class MipsCore {
 public:
  // Kernel RAM, below user RAM: a user module may not even read it.
  static constexpr std::uint32_t kKernelRamAddress = 0x08000000;
  static constexpr std::uint32_t kKernelRamSize = 0x00800000;
  // A return address that ends the call it is given to: in kernel RAM, so no module code is there.
  static constexpr std::uint32_t kReturnAddress = kKernelRamAddress;
  // The scratchpad, 16 KiB of the CPU's own memory that user modules may read and write.
  static constexpr std::uint32_t kScratchpadAddress = 0x00010000;
  static constexpr std::uint32_t kScratchpadSize = 0x4000;
  // Host work a store into code costs, counted as instructions.
  static constexpr std::uint64_t kCodeStoreInstructions = 64;
  static constexpr std::size_t kMostUnsettledRuns = 256;

  enum Register : int {
    kZero = 0,
    kV0 = 2,
    kV1 = 3,
    kA0 = 4,
    kA1 = 5,
    kA2 = 6,
    kA3 = 7,
    kT0 = 8,
    kT1 = 9,
    kT2 = 10,
    kT3 = 11,
    kGp = 28,
    kSp = 29,
    kRa = 31,
  };

  explicit MipsCore(GuestMemory& memory);
  ~MipsCore();
  MipsCore(const MipsCore&) = delete;
  MipsCore& operator=(const MipsCore&) = delete;

  // Lets the core run code in [address, address + size) or forbids it; whole pages.
  void SetExecutable(std::uint32_t address, std::uint32_t size, bool executable);
  // The code the running module may run, to the word (sorted, apart): a block that starts or ends
  // outside it, in data that shares a page with code, faults. Empty: whole executable pages. The
  // ranges must outlive the setting.
  void SetRunnableCode(std::span<const CodeRange> ranges) {
    runnable_ = ranges;
    lastRunnable_ = {};
  }
  // Forgets what the core translated from [address, address + size): new code was put there.
  void ForgetCode(std::uint32_t address, std::uint32_t size);

  // A module's code, as placed in user RAM: from now on a store into it, by the CPU in either view
  // or by the system for the module (SystemStored), is caught and its changed words checked as at
  // load; a changed word that runs before an instruction-cache invalidate settles it is recorded.
  // Its pages are read-only in the core's view, so stores elsewhere cost nothing.
  void AddCode(std::span<const CodeRange> ranges);
  void RemoveCode(std::uint32_t address, std::uint32_t size);
  // The system wrote [address, address + size) for the module running (a service's output).
  void SystemStored(std::uint32_t address, std::uint32_t size);
  // The instruction cache is invalidated over [address, address + size): the changes there whose
  // line `writtenBack` says reached memory take effect.
  void InvalidateInstructionCache(std::uint32_t address, std::uint32_t size,
                                  const std::function<bool(std::uint32_t)>& writtenBack);
  // The stores into code pages caught so far, for tests.
  std::uint64_t CodeStoresCaught() const { return codeStores_; }
  // Who runs on the core from now on, named in what it changed and ran.
  void SetOwner(int owner) { owner_ = owner; }
  // The runs of unsettled code since the last ClearUnsettledRuns, oldest first; past
  // kMostUnsettledRuns, more are lost.
  std::span<const UnsettledRun> unsettledRuns() const { return unsettledRuns_; }
  void ClearUnsettledRuns() { unsettledRuns_.clear(); }

  // A module's import stubs (ascending): a jump to one calls the handler with its number, then
  // returns to $ra; the stubs' words stay as bound.
  void AddImportStubs(std::span<const ImportStub> stubs);
  void ForgetImportStubs(std::uint32_t address, std::uint32_t size);
  // From Handle: the call is made again when the run goes on from the PC.
  void RepeatServiceCall() { SetPc(callingStub_); }

  std::uint32_t Get(Register reg) const;
  void Set(Register reg, std::uint32_t value);
  std::uint32_t Pc() const;
  void SetPc(std::uint32_t address);
  // Every register as a new thread finds it: general, HI/LO and floating-point ones zero, the
  // floating-point control word at its default.
  void ClearRegisters();

  // The instructions at `addresses` (ascending, one module's) stop the run whenever they are
  // reached, before they run, with the reason their word gives: for instructions the console's
  // CPU lacks or forbids a user module, found in a module's code when it loads. The console's own
  // instructions a generic core lacks (clz, madd, max, bitrev...) run there with the console's
  // results instead, unless in a delay slot, where they fault. However many,
  // they take at most kMostForbiddenHooks of the core's hooks, so loading and translating code
  // stay linear in the module's size.
  void ForbidInstructions(std::span<const std::uint32_t> addresses);
  // Forgets the forbidden instructions in [address, address + size): the code there is gone.
  void ForgetForbidden(std::uint32_t address, std::uint32_t size);
  // The core's hooks for forbidden instructions, for tests.
  std::size_t ForbiddenHookCount() const { return forbiddenHooks_.size(); }
  static constexpr std::size_t kMostForbiddenHooks = 32;

  void Save(CoreContext& context);
  void Restore(const CoreContext& context);

  // Runs from the PC until the handler stops at a system call, a fault, or `limit` instructions.
  // After a system call the PC is past it, ready to go on.
  CoreStop Run(std::uint64_t limit, SystemCallHandler& handler);
  // Debugging. Each stop ends the run as a kDebug stop, before the instruction at the PC runs.
  // A breakpoint asked for in a delay slot stops at its branch: a branch and its slot are one.
  void SetBreakpoint(std::uint32_t address);
  void ClearBreakpoint(std::uint32_t address);
  // Data watched: a load or store that reaches it stops before it runs (one in a delay slot, before
  // its branch). Only while any is set, or a step is asked for, is every instruction hooked.
  struct Watch {
    std::uint32_t address;
    std::uint32_t size;
    bool reads;
    bool writes;
  };
  void SetWatches(std::vector<Watch> watches);
  // The run stops before the next instruction after the one at the PC, never between a branch
  // and its delay slot.
  void SetStepping(bool stepping);
  // The run stops for the debugger at a report: before a changed word runs unsettled, or at the
  // block after the data cache's model saw a stale load, an undone store or a covering writeback.
  void SetStopOnReport(bool stop) { stopOnReport_ = stop; }
  // Polled at each block while set: once it reads true, the run stops.
  void SetInterrupt(const std::atomic<bool>* interrupt) { interrupt_ = interrupt; }
  // Registers in gdb's MIPS order (r0-r31, sr, lo, hi, badvaddr, cause, pc, f0-f31, fcsr, fir),
  // of the core (null) or of a saved context. badvaddr, cause, fcsr and fir read 0 and take no
  // value: the core does not keep them.
  static constexpr int kDebugRegisterCount = 72;
  std::uint32_t DebugRegister(const CoreContext* context, int index) const;
  bool SetDebugRegister(CoreContext* context, int index, std::uint32_t value);

  // Instructions run since the core was made, counted block by block.
  std::uint64_t InstructionsExecuted() const { return executed_; }
  // Counts host work done for the running code (a service call) as that many instructions: the
  // run stops at the limit with them included.
  void Charge(std::uint64_t instructions) { charged_ += instructions; }
  // Instructions run and charged since the core was made: what a run's limit counts.
  std::uint64_t InstructionsCounted() const { return executed_ + charged_; }
  // Hands every block the core runs from now on to `counter` as well; a hook of its own, so a
  // core that is not profiled does no more per block.
  void CountBlocks(BlockCounter& counter);

 private:
  static void OnInterrupt(uc_struct* uc, std::uint32_t number, void* self);
  static void OnStub(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static bool OnProtectedStore(uc_struct* uc, int type, std::uint64_t address, int size,
                               std::int64_t value, void* self);
  static void OnWritten(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void OnBreakpoint(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void OnDebugInstruction(uc_struct* uc, std::uint64_t address, std::uint32_t size,
                                 void* self);
  void DebugStop(std::uint32_t address, CoreStop::Debug why, std::uint32_t watched = 0,
                 bool store = false);
  // The watch the access of `word` hits, if any, with the registers as they stand.
  std::optional<std::uint32_t> WatchedAccess(std::uint32_t word, bool& store) const;
  // Hooks every instruction while a step or a watch needs it, and no longer.
  void HookEveryInstruction();
  // Forgets everything the core translated in guest memory: new hooks must reach it.
  void ForgetGuestCode();
  // The words just changed: watched from now on, until settled and allowed.
  void Changed(const std::vector<std::uint32_t>& addresses);
  // Hooks the watched written words again, in at most kMostWrittenHooks runs.
  void HookWritten();
  void SetPagePermissions(std::uint32_t address, std::uint32_t size);
  void Fault(std::uint32_t address, std::string reason,
             CoreStop::Cause cause = CoreStop::Cause::kInstruction);
  static void OnBlock(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void OnCountedBlock(uc_struct* uc, std::uint64_t address, std::uint32_t size,
                             void* counter);
  static void OnForbidden(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  void RunConsoleOperation(std::uint32_t at, std::uint32_t word, ConsoleOperation operation);
  static bool OnInvalidMemory(uc_struct* uc, int type, std::uint64_t address, int size,
                              std::int64_t value, void* self);
  std::uint32_t ReadWord(std::uint32_t address) const;
  // The load or store of the current block that `faulted` picks, by its address and width.
  struct Access {
    std::uint32_t instruction;
    std::uint32_t address;
    bool unique;  // no other access of the block matched
  };
  struct MemoryOperand {
    std::uint32_t address;
    std::uint32_t width;
    bool partial;  // lwl, lwr, swl, swr: part of the word at an address of any alignment
  };
  std::optional<Access> FaultingAccess(bool (*faulted)(const MemoryOperand& operand,
                                                       std::uint32_t invalid)) const;
  void FaultFromException(std::uint32_t exception);
  // The fault of a jump to a kernel or unaligned address: where the jump stands and its target.
  void DescribeBadJump();
  // Puts the CPU in user mode, as the console runs user modules, over an identity mapping of the
  // user segment; the kernel segments above 0x80000000 then fault.
  void EnterUserMode();

  struct ForbiddenHook {
    std::uint32_t first;
    std::uint32_t last;
    std::size_t hook;
  };
  static constexpr std::size_t kMostWrittenHooks = 16;
  bool Runnable(std::uint32_t address, std::uint32_t size) {
    // Most blocks lie in the range the last one did.
    return (address - lastRunnable_.address < lastRunnable_.size &&
            size <= lastRunnable_.size - (address - lastRunnable_.address)) ||
           RunnableElsewhere(address, size);
  }
  bool RunnableElsewhere(std::uint32_t address, std::uint32_t size);

  GuestMemory& memory_;
  uc_struct* uc_ = nullptr;
  std::unique_ptr<std::uint8_t[]> scratchpad_;
  CoreContext fresh_;                     // the registers a new thread starts with
  std::vector<std::uint32_t> forbidden_;  // ascending
  std::vector<ForbiddenHook> forbiddenHooks_;
  std::vector<ImportStub> stubs_;  // ascending
  std::vector<ForbiddenHook> stubHooks_;
  std::uint32_t callingStub_ = 0;
  WrittenCode written_;
  std::vector<std::uint32_t> watchedWritten_;  // ascending: unsettled, or watched on the host
  std::vector<ForbiddenHook> writtenHooks_;
  std::vector<UnsettledRun> unsettledRuns_;
  std::vector<CodeRange> executable_;  // whole pages the running module may run
  int owner_ = -1;
  std::vector<std::pair<std::uint32_t, std::size_t>> breakpoints_;  // hooked address, hook
  std::vector<std::uint32_t> breakpointAddresses_;                  // as asked, ascending
  std::vector<Watch> watches_;
  bool stepping_ = false;
  bool stepStarted_ = false;
  std::optional<std::size_t> everyInstructionHook_;
  std::uint32_t runStart_ = 0;      // the PC a run started at: its first instruction
  bool firstBlock_ = false;         // the run has not yet reached its first block
  std::uint32_t lastDebugged_ = 0;  // the instruction the debug hook saw last
  bool lastWasBranch_ = false;
  std::optional<std::uint32_t> watchResume_;
  const std::atomic<bool>* interrupt_ = nullptr;
  bool stopOnReport_ = false;
  bool reportPending_ = false;  // a report to stop for at the next block
  std::uint64_t codeStores_ = 0;
  std::span<const CodeRange> runnable_;
  CodeRange lastRunnable_{};
  SystemCallHandler* handler_ = nullptr;
  std::uint64_t executed_ = 0;
  std::uint64_t charged_ = 0;
  std::uint64_t stopAt_ = 0;
  std::uint32_t blockAddress_ = 0;
  std::uint32_t blockSize_ = 0;
  std::uint32_t invalidAddress_ = 0;
  int invalidType_ = 0;
  bool stopped_ = false;
  CoreStop stop_;
};

}  // namespace host
