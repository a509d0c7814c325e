// The machine's side of console modules: loading a PRX into user RAM and running its code on the
// MIPS core, its system calls landing on the same services a native module calls.
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "common/hex_text.h"
#include "common/nid.h"
#include "cpu/forbidden_instruction.h"
#include "cpu/mips_thread.h"
#include "loader/prx_file.h"
#include "loader/prx_placement.h"
#include "machine/context.h"
#include "machine/machine.h"
#include "services/guest_call.h"
#include "services/service_table.h"

namespace host {

namespace {

constexpr std::uint32_t kStackAlignment = 16;
constexpr std::uint32_t kPageSize = 4096;

std::uint32_t StartAddress(const PrxFile& prx) {
  const std::uint32_t moduleStart = NidOf("module_start");
  for (const PrxExport& table : prx.exports) {
    if (table.library) continue;
    for (const PrxExportedSymbol& symbol : table.functions) {
      if (symbol.nid == moduleStart) return symbol.address;
    }
  }
  return prx.entry;
}

// Each word of the module's code that the console's CPU lacks or forbids a user module faults
// where it stands, and each of the console's own that a generic core lacks runs as the console's:
// found once here, so running code costs nothing for it.
void ForbidInstructions(MipsCore& core, std::span<const std::uint8_t> image, std::uint32_t base,
                        const std::vector<CodeRange>& code) {
  std::vector<std::uint32_t> forbidden;
  for (const CodeRange& range : code) {
    for (std::uint32_t at = range.address; at - range.address + 4 <= range.size; at += 4) {
      std::uint32_t word;
      std::memcpy(&word, image.data() + (at - base), 4);
      if (WatchedOnTheHost(word)) forbidden.push_back(at);
    }
  }
  core.ForbidInstructions(forbidden);
}

std::optional<std::uint32_t> NumberOfService(const std::string& library, std::uint32_t nid) {
  const ServiceRow* row = FindService(library, nid);
  if (row == nullptr) return std::nullopt;
  return ServiceNumber(*row);
}

// " (EmitNumber+0x2c in tolvaric.prx)" when a function of the module's symbol table holds the
// address; nothing otherwise.
std::string FunctionOf(const Module& module, std::uint32_t address) {
  const PrxFunction* function = FunctionAt(module.functions, address - module.imageAddress);
  if (function == nullptr) return {};
  return " (" + function->name + "+" + Hex(address - module.imageAddress - function->address) +
         " in " + module.file + ")";
}

}  // namespace

MipsCore& Machine::Core() {
  if (!core_) {
    core_ = std::make_unique<MipsCore>(memory_);
    if (profile_) core_->CountBlocks(*profile_);
    // Watched after a detach too: a gdb attaching again sets it.
    if (debug_ && !debug_->killed()) core_->SetInterrupt(&debug_->interrupt());
  }
  return *core_;
}

LoadOutcome Machine::LoadConsoleModule(const std::string& path,
                                       std::span<const std::uint8_t> bytes) {
  auto read = ReadPrx(bytes);
  if (auto* error = std::get_if<std::string>(&read)) return {nullptr, path + ": " + *error};
  const PrxFile& prx = std::get<PrxFile>(read);
  try {
    Core();
  } catch (const std::runtime_error& error) {
    return {nullptr, path + ": " + error.what()};
  }

  const std::uint32_t size = ImageSize(prx);
  // Page-aligned, so its data never shares a page with its code, whose stores are watched.
  std::uint32_t alignment = kPageSize;
  for (const PrxSegment& segment : prx.segments) alignment = std::max(alignment, segment.alignment);
  const auto base = size == 0 ? std::nullopt : memory_.Allocate(size, alignment);
  if (!base) {
    return {nullptr, path + ": no room in user RAM for its " + std::to_string(size) + " bytes"};
  }
  const std::span<std::uint8_t> image(memory_.Translate(*base, size), size);
  auto placed = PlaceImage(prx, *base, image);
  std::vector<BoundStub> stubs;
  if (!placed) placed = BindImports(prx, image, NumberOfService, stubs);
  if (placed) {
    memory_.Free(*base);
    return {nullptr, path + ": " + *placed};
  }

  auto module = std::make_unique<Module>();
  module->path = path;
  module->file = std::filesystem::path(path).filename().string();
  module->loadedFrom = path;
  module->onMipsCore = true;
  module->imageAddress = *base;
  module->imageSize = size;
  module->userRamBlocks.push_back(*base);
  module->gp = *base + prx.info.gp;
  module->info.attributes = prx.info.attributes;
  module->info.versionMajor = prx.info.versionMajor;
  module->info.versionMinor = prx.info.versionMinor;
  // The name reaches messages and the trace: anything but printable ASCII becomes '?'.
  const std::size_t nameLength = std::min(prx.info.name.size(), sizeof module->info.name - 1);
  for (std::size_t i = 0; i < nameLength; ++i) {
    const char c = prx.info.name[i];
    module->info.name[i] = c >= 0x20 && c < 0x7F ? c : '?';
  }
  module->functions = prx.functions;
  for (const PrxCodeRange& range : prx.code)
    module->code.push_back({*base + range.address, range.size});
  const std::uint32_t start = *base + StartAddress(prx);
  const bool startsInCode = std::any_of(module->code.begin(), module->code.end(), [&](CodeRange r) {
    return start >= r.address && start - r.address < r.size;
  });
  if (!startsInCode) {
    memory_.Free(*base);
    return {nullptr, path + ": its start address " + HexWord(start) + " lies outside its code"};
  }
  MipsCore& core = Core();
  // The same addresses may have held another module's code.
  core.ForgetCode(*base, size);
  ForbidInstructions(core, image, *base, module->code);
  core.AddCode(module->code);
  std::vector<ImportStub> boundStubs;
  for (const BoundStub& stub : stubs) boundStubs.push_back({*base + stub.offset, stub.number});
  core.AddImportStubs(boundStubs);
  module->coreOwner = static_cast<int>(modules_.size());
  if (profile_) profile_->AddModule(module->file, *base, size, module->functions);
  module->loaded = true;
  modules_.push_back(std::move(module));
  Module& loaded = *modules_.back();

  LoadOutcome outcome = QueueStart(loaded, ThreadEntry{nullptr, start});
  if (outcome.module == nullptr) return outcome;
  // The debugger learns of the module before it starts, so a breakpoint in its start routine holds;
  // the core shows the registers its start thread will begin with.
  if (Debugging()) {
    core.ClearRegisters();
    core.Set(MipsCore::kGp, loaded.gp);
    core.Set(MipsCore::kRa, MipsCore::kReturnAddress);
    core.SetPc(start);
    debug_->LibrariesChanged();
    debug_->Stopped({}, &loaded, nullptr, CoreStop{});
  }
  return outcome;
}

void Machine::RunMipsThread(GuestThread& thread, std::uint64_t end) {
  Module& module = *thread.module;
  MipsCore& core = Core();
  if (!thread.mips) thread.mips = std::make_unique<MipsThreadState>();
  MipsThreadState& state = *thread.mips;
  if (state.started) {
    core.Restore(state.registers);
  } else {
    state.started = true;
    const std::uint32_t below = thread.argumentLength > 0
                                    ? thread.argumentAddress
                                    : static_cast<std::uint32_t>(thread.stack + thread.stackSize);
    core.ClearRegisters();
    core.Set(MipsCore::kA0, thread.argumentLength);
    core.Set(MipsCore::kA1, thread.argumentAddress);
    core.Set(MipsCore::kSp, below - kStackAlignment);
    core.Set(MipsCore::kGp, module.gp);
    core.Set(MipsCore::kRa, MipsCore::kReturnAddress);
    core.SetPc(thread.entry.guest);
  }
  ScopedContext context({this, &module, &thread});
  const StackBounds stack{thread.stack, static_cast<std::uint32_t>(thread.stackSize), module,
                          &thread};
  // It runs until the clock reaches the end it was given or the next delay or timeout to end,
  // whose thread may come first.
  const std::uint64_t stop = std::min(end, scheduler_.NextTimer().value_or(end));
  const std::uint64_t now = Now();
  const std::uint64_t allowed =
      std::min(instructionLimit_ - std::min(state.sinceWait, instructionLimit_),
               stop > now ? stop - now : 1);
  const CoreOutcome outcome = RunOnCore(module, thread, stack, allowed);
  if (profile_) profile_->AddCycles(module.imageAddress, Now() - now);
  switch (outcome) {
    case CoreOutcome::kWaiting:
      state.sinceWait = 0;
      core.Save(state.registers);
      break;
    case CoreOutcome::kPreempted:
      // It stays first among its equals, unless it yielded.
      if (thread.state == GuestThread::State::Running) thread.state = GuestThread::State::Ready;
      core.Save(state.registers);
      break;
    case CoreOutcome::kEnded:
    case CoreOutcome::kFaulted:
      break;
  }
}

void Machine::MakeExecutable(const Module& module) {
  if (executableModule_ == &module) return;
  MipsCore& core = Core();
  if (executableModule_ != nullptr) {
    for (const CodeRange& range : executableModule_->code) {
      core.SetExecutable(range.address, range.size, false);
    }
  }
  for (const CodeRange& range : module.code) core.SetExecutable(range.address, range.size, true);
  core.SetRunnableCode(module.code);
  executableModule_ = &module;
}

// The system calls of one run on the core: each lands on its service's adapter; the run stops
// when the thread waits or ends, or when a call is no service. Nothing is thrown into the core:
// an exception other than a thread's end is kept and thrown again once the run has stopped.
class Machine::CallsOfRun final : public SystemCallHandler {
 public:
  CallsOfRun(Machine& machine, GuestThread& thread, const StackBounds& stack)
      : machine_(machine), thread_(thread), stack_(stack) {}

  bool Handle(std::uint32_t number) override {
    MipsCore& core = *machine_.core_;
    NoteStackOverflow();
    const ServiceRow& row = ServiceTable()[number];
    GuestCall call(machine_, row.name,
                   {core.Get(MipsCore::kA0), core.Get(MipsCore::kA1), core.Get(MipsCore::kA2),
                    core.Get(MipsCore::kA3), core.Get(MipsCore::kT0), core.Get(MipsCore::kT1),
                    core.Get(MipsCore::kT2), core.Get(MipsCore::kT3)});
    try {
      row.adapter(call);
    } catch (const ThreadEnd&) {
      EndedInCall();
      return false;
    } catch (...) {
      failure = std::current_exception();
      EndedInCall();
      return false;
    }
    core.Set(MipsCore::kV0, call.result());
    core.Set(MipsCore::kV1, call.resultHigh());
    for (const GuestCall::Range& output : call.outputs()) {
      core.SystemStored(output.address, output.size);
    }
    if (machine_.repeatCall_) {
      machine_.repeatCall_ = machine_.quietUntilRepeat_ = false;
      core.RepeatServiceCall();
    }
    core.Charge(machine_.TakeServiceCost());
    if (thread_.state == GuestThread::State::Waiting) {
      outcome = CoreOutcome::kWaiting;
      return false;
    }
    // A yield, or a call that made a higher-priority thread ready: that one runs first.
    if (thread_.state == GuestThread::State::Ready || machine_.scheduler_.PreemptionDue(thread_)) {
      outcome = CoreOutcome::kPreempted;
      return false;
    }
    return true;
  }

  // The thread ended inside the call: nothing of the call is repeated or kept quiet after it.
  void EndedInCall() {
    outcome = CoreOutcome::kEnded;
    machine_.repeatCall_ = machine_.quietUntilRepeat_ = false;
  }

  // User modules share user RAM, so a stack that overflows runs on into other memory, as on the
  // console; it is remembered, for whatever faults on the damage later.
  void NoteStackOverflow() {
    if (machine_.core_->Get(MipsCore::kSp) < stack_.bottom && machine_.stackOverflow_.empty()) {
      machine_.stackOverflow_ = stack_.Overflow();
      machine_.trace_.Note(machine_.frame_, machine_.stackOverflow_);
    }
  }

  CoreOutcome outcome = CoreOutcome::kWaiting;
  std::exception_ptr failure;

 private:
  Machine& machine_;
  GuestThread& thread_;
  const StackBounds& stack_;
};

std::string Machine::StackBounds::Overflow() const {
  const std::string owner =
      thread->startRoutine ? std::string("the start routine") : "thread \"" + thread->name + "\"";
  return owner + " of " + module.file + " ran past the bottom of its " + std::to_string(size) +
         "-byte stack";
}

Machine::CoreOutcome Machine::RunOnCore(Module& module, GuestThread& thread,
                                        const StackBounds& stack, std::uint64_t allowed) {
  MipsCore& core = Core();
  MakeExecutable(module);
  CachedMemory::SetStorer(module.coreOwner);
  core.SetOwner(module.coreOwner);
  CallsOfRun calls(*this, thread, stack);
  // A thread's limit counts across the runs it was preempted in.
  std::uint64_t& sinceWait = thread.mips->sinceWait;
  const std::uint64_t before = core.InstructionsCounted();
  // The clock moves with the core's count while it runs.
  coreRunning_ = true;
  coreRunStart_ = before;
  CoreStop stop;
  for (;;) {
    if (debug_) {
      core.SetStepping(debug_->Steps(module, &thread));
      core.SetStopOnReport(stopOnReports_ && Debugging());
    }
    const std::uint64_t spent = core.InstructionsCounted() - before;
    stop = core.Run(allowed - std::min(spent, allowed), calls);
    staleReads_.ReportCacheEvents(memory_);
    for (const UnsettledRun& run : core.unsettledRuns()) {
      staleReads_.ReportUnsettledCode(run.runner, run.word, run.address, run.changer);
    }
    core.ClearUnsettledRuns();
    if (stop.kind != CoreStop::Kind::kDebug || !debug_) break;
    // The run goes on where it stopped once the debugger lets it.
    debugger::StopEvent event;
    event.signal = stop.debug == CoreStop::Debug::kInterrupt
                       ? debugger::StopEvent::Signal::kInterrupt
                       : debugger::StopEvent::Signal::kTrap;
    if (stop.debug == CoreStop::Debug::kBreakpoint)
      event.watch = debugger::BreakpointKind::kSoftware;
    if (stop.debug == CoreStop::Debug::kWatch) {
      event.watch =
          stop.watchedStore ? debugger::BreakpointKind::kWrite : debugger::BreakpointKind::kRead;
      event.watchAddress = stop.badAddress;
    }
    debug_->Stopped(event, &module, &thread, stop);
  }
  if (debug_) {
    core.SetStepping(false);
    // The core stopped for the reports of its run where they were made.
    reportsSeen_ = ReportsMade();
  }
  const std::uint64_t used = core.InstructionsCounted() - before;
  coreRunning_ = false;
  clock_ += used;
  sinceWait += used;
  if (calls.failure) std::rethrow_exception(calls.failure);
  if (stop.kind == CoreStop::Kind::kSystemCall) return calls.outcome;
  if (stop.kind == CoreStop::Kind::kReturned) {
    calls.NoteStackOverflow();
    return CoreOutcome::kEnded;
  }
  if (stop.kind == CoreStop::Kind::kInstructionLimit && sinceWait < instructionLimit_) {
    return CoreOutcome::kPreempted;
  }
  if (stop.kind == CoreStop::Kind::kInstructionLimit) {
    stop.reason = "ran more instructions than the limit (" + std::to_string(instructionLimit_) +
                  ") without waiting: an endless loop? plugin-host's --instruction-limit N sets "
                  "the limit";
  }
  // Whatever stopped a thread whose stack pointer lies below its stack, the overflow came first.
  if (core.Get(MipsCore::kSp) < stack.bottom) stop.reason = stack.Overflow();
  // The debugger sees the fault where it happened, before the module ends.
  if (Debugging()) {
    core.SetPc(stop.address);
    debugger::StopEvent event;
    event.signal = SignalOf(stop);
    debug_->Stopped(event, &module, &thread, stop);
  }
  StopOnFault(module, stop, &thread);
  return CoreOutcome::kFaulted;
}

debugger::StopEvent::Signal Machine::SignalOf(const CoreStop& stop) {
  using Signal = debugger::StopEvent::Signal;
  if (stop.kind == CoreStop::Kind::kInstructionLimit) return Signal::kCpuLimit;
  switch (stop.cause) {
    case CoreStop::Cause::kMemory:
      return Signal::kSegv;
    case CoreStop::Cause::kInstruction:
      return Signal::kIllegal;
    case CoreStop::Cause::kDivideByZero:
    case CoreStop::Cause::kArithmetic:
      return Signal::kArithmetic;
    default:
      return Signal::kTrap;
  }
}

void Machine::AttachDebugger(DebugSession::StopHandler stopped, const std::atomic<bool>& interrupt,
                             DebugSession::DebugFileFinder debugFiles) {
  debug_ =
      std::make_unique<DebugSession>(*this, std::move(stopped), interrupt, std::move(debugFiles));
  if (core_) core_->SetInterrupt(&interrupt);
}

void Machine::StopAtNewReports() {
  if (!stopOnReports_ || !Debugging()) return;
  const std::size_t reports = ReportsMade();
  if (reports == reportsSeen_) return;
  reportsSeen_ = reports;
  DebugStop(debugger::StopEvent::Signal::kTrap);
}

void Machine::DebugStop(debugger::StopEvent::Signal signal) {
  if (!Debugging()) return;
  debugger::StopEvent event;
  event.signal = signal;
  debug_->Stopped(event, nullptr, nullptr, CoreStop{});
}

void Machine::StopAtServiceCall(Module& module, std::string reason) {
  // A console module called the service from the instruction before its return address.
  const std::uint32_t site = module.onMipsCore ? Core().Get(MipsCore::kRa) - 8 : 0;
  StopOnFault(module, {CoreStop::Kind::kFault, 0, site, std::move(reason)},
              CurrentContext().thread);
}

void Machine::StopOnFault(Module& module, const CoreStop& stop, const GuestThread* thread) {
  const bool starting = thread != nullptr && thread->startRoutine;
  module.fault =
      "stopped by a CPU fault " +
      (frame_ < 0 ? std::string("while starting")
                  : "in frame " + std::to_string(frame_) + (starting ? " while starting" : "")) +
      " at " + HexWord(stop.address) + FunctionOf(module, stop.address) + ": " + stop.reason;
  if (!stackOverflow_.empty() && stackOverflow_ != stop.reason) {
    module.fault += "; before it, " + stackOverflow_;
  }
  trace_.Note(frame_, std::string("module \"") + module.info.name + "\" " + module.fault);
  module.unloadRequested = true;
  scheduler_.TerminateThreadsOf(&module);
}

void Machine::InvalidateInstructionCache(std::uint32_t address, std::uint32_t size) {
  if (!core_) return;
  // A line reaches memory by a writeback, or was never cached: an uncached store.
  core_->InvalidateInstructionCache(
      address, size, [&](std::uint32_t word) { return !memory_.FirstDirty(word, 4).has_value(); });
}

void Machine::ReleaseConsoleModule(Module& module) {
  if (executableModule_ == &module) {
    for (const CodeRange& range : module.code)
      core_->SetExecutable(range.address, range.size, false);
    core_->SetRunnableCode({});
    executableModule_ = nullptr;
  }
  for (const CodeRange& range : module.code) {
    core_->ForgetForbidden(range.address, range.size);
    core_->ForgetImportStubs(range.address, range.size);
    core_->RemoveCode(range.address, range.size);
  }
  if (profile_) profile_->Unloaded(module.imageAddress);
  if (debug_) debug_->LibrariesChanged();
  for (std::uint32_t block : module.userRamBlocks) memory_.Free(block);
  module.userRamBlocks.clear();
}

}  // namespace host
