/*
 * Serves a debugger on the machine's MIPS core. The machine calls Stopped at each stop; it hands
 * the event to the handler, and while the handler runs, the handler reads and writes registers and
 * memory, sets breakpoints and watches and lists threads through this session. The state recorded
 * at a stop (running module and thread, onCore_, lastStop_) decides whose registers are live in
 * the core; onCore_ is cleared once the handler returns. Breakpoints and watches are kept here and
 * pushed to the core whole, so the session can clear them all on kill or detach.
 */
#include "machine/debug_session.h"

#include <algorithm>
#include <cstring>

#include "cpu/mips_thread.h"
#include "machine/machine.h"

namespace host {

namespace {

using debugger::BreakpointKind;

// The exception codes the cause register shows for a stop.
constexpr std::uint32_t kCodeAddressLoad = 4;
constexpr std::uint32_t kCodeReservedInstruction = 10;
constexpr std::uint32_t kCodeBreakpoint = 9;
constexpr std::uint32_t kCodeOverflow = 12;
// A user-mode thread taken by an exception: the FPU usable, user mode, the exception level set,
// interrupts enabled.
constexpr std::uint32_t kUserStatusAtException = 0x20000013;

// The exception code sits two bits up in the cause register, so a reserved instruction (10) reads
// as 40; causes not listed here, divide by zero among them, show as a breakpoint (9 << 2 = 36).
std::uint32_t CauseOf(const CoreStop& stop) {
  switch (stop.cause) {
    case CoreStop::Cause::kMemory:
      return kCodeAddressLoad << 2;
    case CoreStop::Cause::kInstruction:
      return kCodeReservedInstruction << 2;
    case CoreStop::Cause::kArithmetic:
      return kCodeOverflow << 2;
    default:
      return kCodeBreakpoint << 2;
  }
}

// Names come from the module: shown printable.
std::string Printable(std::string text) {
  // With a signed char, bytes of 0x80 and above are negative and fall under the first test, so
  // either signedness turns them into '?'.
  for (char& c : text) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return text;
}

}  // namespace

DebugSession::DebugSession(Machine& machine, StopHandler handler,
                           const std::atomic<bool>& interrupt, DebugFileFinder debugFiles)
    : machine_(machine),
      handler_(std::move(handler)),
      interrupt_(interrupt),
      debugFiles_(std::move(debugFiles)) {}

// Tried in order: the thread's own id, then the start thread queued for the module, then an id
// derived from the module's coreOwner (owner 2 gives kFirstStartRoutine + 2), then the boot
// thread.
int DebugSession::IdOf(const Module* module, const GuestThread* thread) const {
  if (thread != nullptr) return thread->id;
  // A module stopped at its load: its start routine will run on the loader's thread for it.
  if (const GuestThread* start = machine_.scheduler_.StartThreadOf(module)) return start->id;
  if (module != nullptr) return kFirstStartRoutine + module->coreOwner;
  return kBootThread;
}

void DebugSession::Stopped(debugger::StopEvent event, const Module* module,
                           const GuestThread* thread, const CoreStop& stop) {
  if (!active()) return;
  active_ = true;
  runningModule_ = module;
  runningThread_ = thread;
  // Only while the handler runs does the core hold the stopped thread's registers; RegistersOf
  // reads them live only while onCore_ is set.
  onCore_ = module != nullptr;
  lastStop_ = stop;
  // A thread of 0 means unset: a core stop names its own thread, any other stop the first thread
  // Threads lists.
  if (event.thread == 0) event.thread = onCore_ ? IdOf(module, thread) : Threads().front().id;
  event.librariesChanged = event.librariesChanged || librariesChanged_;
  // The watch that took the access: an access watch, where no watch of its own kind covers it.
  if (event.watch == BreakpointKind::kWrite || event.watch == BreakpointKind::kRead) {
    const Watched* taken = nullptr;
    for (const Watched& watch : watches_) {
      // Unsigned subtraction: an address below the watch wraps to a large value and is not
      // covered; a watch at 0x1000 of length 8 covers 0x1000 to 0x1007.
      const bool covers = event.watchAddress - watch.address < watch.length;
      // A covering watch of the event's own kind replaces any taken before it; an access watch is
      // taken only when nothing was taken yet.
      if (covers &&
          (watch.kind == *event.watch || (!taken && watch.kind == BreakpointKind::kAccess))) {
        taken = &watch;
      }
    }
    if (taken != nullptr) event.watch = taken->kind;
  }
  // A library change is reported once, with this event, then forgotten.
  librariesChanged_ = false;
  const debugger::Resume resume = handler_(*this, event);
  onCore_ = false;
  // Stepping holds for one resume only; only kStep sets it again.
  steppingThread_ = 0;
  switch (resume.kind) {
    case debugger::Resume::Kind::kContinue:
      break;
    case debugger::Resume::Kind::kStep:
      // A resume thread of 0 steps the thread that stopped.
      steppingThread_ = resume.thread != 0 ? resume.thread : event.thread;
      break;
    case debugger::Resume::Kind::kKill:
      killed_ = true;
      if (machine_.core_) machine_.core_->SetInterrupt(nullptr);
      // A kill does everything a detach does, and the core also stops watching the interrupt.
      [[fallthrough]];
    case debugger::Resume::Kind::kDetach:
      // The core keeps watching the interrupt, which a gdb attaching again sets.
      RemoveAllBreakpoints();
      active_ = false;
      break;
  }
}

bool DebugSession::Steps(const Module& module, const GuestThread* thread) const {
  // RunOnCore asks this before each run, so only the thread chosen at the last step resume runs
  // stepped.
  return active_ && steppingThread_ != 0 && steppingThread_ == IdOf(&module, thread);
}

std::vector<debugger::ThreadInfo> DebugSession::Threads() {
  std::vector<debugger::ThreadInfo> threads;
  // A module stopped at load or in its start routine has no guest thread of its own; it is listed
  // first, under its start routine's id.
  if (onCore_ && runningThread_ == nullptr) {
    threads.push_back(
        {IdOf(runningModule_, nullptr), Printable(runningModule_->file) + ": module_start"});
  }
  for (const GuestThread* thread : machine_.scheduler_.LiveThreads()) {
    if (!thread->OnMipsCore() || thread->module == nullptr) continue;
    threads.push_back({thread->id, Printable(thread->module->file + ": " + thread->name)});
  }
  // The list is never empty; Stopped and RegistersOf take its front.
  if (threads.empty()) threads.push_back({kBootThread, "plugin-host: no console module yet"});
  return threads;
}

std::optional<DebugSession::RegisterPlace> DebugSession::RegistersOf(int id) {
  // An id of zero or less picks the thread stopped on the core, or else the first listed.
  if (id <= 0) id = onCore_ ? IdOf(runningModule_, runningThread_) : Threads().front().id;
  if (onCore_ && id == IdOf(runningModule_, runningThread_)) {
    return RegisterPlace{true, nullptr, runningThread_};
  }
  for (GuestThread* candidate : machine_.scheduler_.LiveThreads()) {
    if (candidate->id != id || !candidate->OnMipsCore()) continue;
    const bool started = candidate->mips && candidate->mips->started;
    // A thread that has not started has no saved registers yet, so its context stays null.
    return RegisterPlace{false, started ? &candidate->mips->registers : nullptr, candidate};
  }
  // The boot thread has no registers: reads give zeros, writes are refused.
  if (id == kBootThread) return RegisterPlace{false, nullptr, nullptr};
  return std::nullopt;
}

bool DebugSession::ReadRegisters(int id, debugger::Registers& values) {
  const auto found = RegistersOf(id);
  if (!found) return false;
  values.fill(0);
  // Live registers come from the core itself (null context); saved ones come from the thread's
  // context.
  if (found->live || found->context != nullptr) {
    for (int index = 0; index < debugger::kRegisterCount; ++index) {
      values[index] = machine_.core_->DebugRegister(found->context, index);
    }
  } else if (found->thread != nullptr) {
    values[debugger::kPcRegister] = found->thread->entry.guest;  // not started yet
  }
  // Every thread shows the same status; only the live one shows the cause and bad address of the
  // last stop.
  values[debugger::kStatusRegister] = kUserStatusAtException;
  if (found->live) {
    values[debugger::kCauseRegister] = CauseOf(lastStop_);
    values[debugger::kBadVaddrRegister] = lastStop_.badAddress;
  }
  return true;
}

bool DebugSession::WriteRegister(int id, int index, std::uint32_t value) {
  const auto found = RegistersOf(id);
  // Only live or saved registers can be written; unstarted threads and the boot thread refuse.
  if (!found || (!found->live && found->context == nullptr)) return false;
  return machine_.core_->SetDebugRegister(found->context, index, value);
}

bool DebugSession::ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes) {
  // An empty read succeeds without translating; one that Translate finds no host bytes for fails.
  if (bytes.empty()) return true;
  const std::uint8_t* host =
      machine_.memory_.Translate(ModuleAddress{address}, static_cast<std::uint32_t>(bytes.size()));
  if (host == nullptr) return false;
  std::memcpy(bytes.data(), host, bytes.size());
  return true;
}

bool DebugSession::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::uint8_t* host = machine_.memory_.Translate(ModuleAddress{address}, size);
  if (host == nullptr) return false;
  std::memcpy(host, bytes.data(), bytes.size());
  // Code the debugger patched runs at once, as after a load: checked, and already taken.
  if (machine_.core_) {
    // The core learns of the store as a system store, and every word of the range counts as having
    // reached memory.
    machine_.core_->SystemStored(address, size);
    machine_.core_->InvalidateInstructionCache(address, size, [](std::uint32_t) { return true; });
  }
  return true;
}

bool DebugSession::InsertBreakpoint(BreakpointKind kind, std::uint32_t address,
                                    std::uint32_t length) {
  if (!machine_.core_) return false;
  if (kind == BreakpointKind::kSoftware || kind == BreakpointKind::kHardware) {
    // Code breakpoints must be word-aligned; an address already set is kept once but set in the
    // core again.
    if (address % 4 != 0) return false;
    if (std::find(breakpoints_.begin(), breakpoints_.end(), address) == breakpoints_.end()) {
      breakpoints_.push_back(address);
    }
    machine_.core_->SetBreakpoint(address);
    return true;
  }
  // A watch needs a nonzero length, and at most kMostWatches watches are kept.
  if (length == 0 || watches_.size() >= kMostWatches) return false;
  watches_.push_back({kind, address, length});
  ApplyWatches();
  return true;
}

bool DebugSession::RemoveBreakpoint(BreakpointKind kind, std::uint32_t address,
                                    std::uint32_t length) {
  if (!machine_.core_) return false;
  if (kind == BreakpointKind::kSoftware || kind == BreakpointKind::kHardware) {
    // Removing a code breakpoint succeeds even when none was set there.
    std::erase(breakpoints_, address);
    machine_.core_->ClearBreakpoint(address);
    return true;
  }
  // A watch is removed only on an exact match of kind, address and length.
  const auto found = std::find_if(watches_.begin(), watches_.end(), [&](const Watched& watch) {
    return watch.kind == kind && watch.address == address && watch.length == length;
  });
  if (found == watches_.end()) return false;
  watches_.erase(found);
  ApplyWatches();
  return true;
}

void DebugSession::RemoveAllBreakpoints() {
  if (machine_.core_) {
    for (const std::uint32_t address : breakpoints_) machine_.core_->ClearBreakpoint(address);
  }
  breakpoints_.clear();
  watches_.clear();
  ApplyWatches();
}

void DebugSession::ApplyWatches() {
  if (!machine_.core_) return;
  std::vector<MipsCore::Watch> watches;
  for (const Watched& watch : watches_) {
    // A read watch clears the last flag, a write watch the one before it, an access watch neither.
    watches.push_back({watch.address, watch.length, watch.kind != BreakpointKind::kWrite,
                       watch.kind != BreakpointKind::kRead});
  }
  machine_.core_->SetWatches(std::move(watches));
}

std::vector<debugger::LibraryInfo> DebugSession::Libraries() {
  std::vector<debugger::LibraryInfo> libraries;
  for (const auto& module : machine_.modules_) {
    if (!module->onMipsCore || !module->loaded) continue;
    // A module without a debug file gdb may read stays unnamed: gdb would look for one itself.
    std::string debugFile = debugFiles_(module->path);
    // An empty name from debugFiles_ leaves the module out of the list.
    if (!debugFile.empty()) libraries.push_back({std::move(debugFile), module->imageAddress});
  }
  return libraries;
}

std::optional<std::string> DebugSession::Monitor(const std::string& command) {
  // Only "frame" is answered, with the machine's current frame; any other command gets nothing.
  if (command == "frame") return "frame " + std::to_string(machine_.frame_) + "\n";
  return std::nullopt;
}

}  // namespace host
