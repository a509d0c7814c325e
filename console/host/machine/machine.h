// The host console: boots, runs frames and shuts down. Every console service a plug-in calls
// lands on the machine of the calling thread.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "console/ctrl.h"
#include "console/module.h"
#include "cpu/mips_core.h"
#include "engine/graphics_engine.h"
#include "engine/picture.h"
#include "loader/prx_file.h"
#include "machine/debug_session.h"
#include "machine/kernel_objects.h"
#include "machine/profile.h"
#include "machine/scheduler.h"
#include "memory/guest_memory.h"
#include "memory/stale_reads.h"
#include "stick/stick.h"

namespace host {

struct Module {
  std::string path;
  std::string file;  // the file's name, as reports and the trace name the module
  std::string loadedFrom;
  int privateCopy = -1;    // a nameless copy's descriptor: the same image was already loaded
  void* handle = nullptr;  // a native module's shared object
  ModuleInfo info{};
  std::vector<void*> mappedSegments;
  bool loaded = false;
  bool unloadRequested = false;
  int unloadedFrame = -1;

  // A console module: a PRX run on the MIPS core.
  bool onMipsCore = false;
  std::uint32_t imageAddress = 0;
  std::uint32_t imageSize = 0;
  std::uint32_t gp = 0;
  int coreOwner = -1;  // its number in the machine's list, named in reports of its stores, lists
  std::vector<CodeRange> code;               // the only bytes of its image the core runs
  std::vector<PrxFunction> functions;        // its symbol table's, by module-relative address
  std::vector<std::uint32_t> userRamBlocks;  // its image and its threads' stacks
  std::string fault;  // "stopped by a CPU fault in frame k at ...", when the core stopped it
  std::string threadNeverRan;      // why a thread it asked for could not be made
  std::string startNeverReturned;  // its start routine held the boot past the start limit
  bool reportedStarved = false;    // its threads' lack of time was reported
  int lastRanFrame = -1;           // the last frame one of its threads ran in
};

struct ControllerState {
  int samplingCycle = 0;
  int samplingMode = kCtrlModeDigital;
};

// What the controller latched since a module last read the latch: buttons pressed and released
// at any sample between, and the samples counted.
struct ControllerLatch {
  ButtonSet made = 0;
  ButtonSet broken = 0;
  ButtonSet previous = 0;
  int samples = 0;
};

// The battery and the charger, as the run sets them.
struct PowerState {
  int batteryPercent = 100;
  bool online = false;
};

struct DisplayState {
  std::uint32_t frameAddress = kVramAddress;
  int bufferWidth = 512;
  PixelFormat format = PixelFormat::k8888;
};

// A native module's code runs in the host's own process, so a load takes one only when the user
// named it as one; a console module runs on the core, whatever named it.
enum class NativeModules { kRefused, kAllowed };

// Module loading ends in a module, or in the reason it failed.
struct LoadOutcome {
  Module* module = nullptr;
  std::string error;
};

class Machine {
 public:
  // The console's clock at the start of frame 0, in seconds since 1970 (UTC): 2010-01-01 00:00:00.
  static constexpr std::int64_t kDefaultClockStart = 1'262'304'000;

  // Microseconds per frame at the console's 59.94 Hz refresh.
  static constexpr std::uint32_t kFrameMicroseconds =
      kFrameTimeNumerator * 1'000'000 / kFrameTimeDenominator;
  // Instructions a console module's thread may run without waiting before it counts as stuck in
  // an endless loop: hundreds of times what a frame that redraws the whole text screen runs.
  static constexpr std::uint64_t kDefaultInstructionLimit = 100'000'000;
  // The console's CPU clock, and its cycles in one frame: 3,703,700. The console clock counts
  // these cycles from boot: an instruction a cycle, and each service call its cost.
  static constexpr long long kConsoleCpuHertz = 222'000'000;
  static constexpr long long kCyclesPerFrame =
      kConsoleCpuHertz * kFrameTimeNumerator / kFrameTimeDenominator;
  static constexpr std::uint64_t kCyclesPerMicrosecond = kConsoleCpuHertz / 1'000'000;
  // The stack the loader gives a module's start routine.
  static constexpr int kStartStackSize = 64 * 1024;
  // Frames a module's start routine may hold the boot before the run says so and ends.
  static constexpr int kDefaultStartLimit = 300;
  // A service call costs this many cycles, counted as instructions against the caller's limit:
  // about what entering the system and back costs the console's CPU; the stick's work for it
  // adds one for every kStickWorkPerInstruction bytes it moved.
  static constexpr std::uint64_t kServiceCallInstructions = 200;
  static constexpr std::uint64_t kStickWorkPerInstruction = 4;

  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void SetInput(std::function<ButtonSet(int frame)> input) { input_ = std::move(input); }
  // The foreground program: draws its picture at the start of every frame.
  void SetForeground(std::function<void(Machine&)> foreground) {
    foreground_ = std::move(foreground);
  }

  // The folder that plays the memory stick; without one, no stick is inserted.
  void InsertStick(const std::filesystem::path& folder) {
    stick_ = std::make_unique<Stick>(folder);
    stick_->SetClock([this] { return ClockMicroseconds(); });
  }
  Stick& stick() { return *stick_; }

  // Loads the module, a console module or a native one as its header says, and gives its start
  // entry to the loader, which runs it on a start thread of its own from the next frame on, after
  // the start routines of the modules loaded before it have returned. A native module loads only
  // when allowed and named `.so`.
  LoadOutcome LoadModule(const std::string& path, NativeModules native = NativeModules::kRefused);
  void SetInstructionLimit(std::uint64_t limit) { instructionLimit_ = limit; }
  // Frames a start routine may hold the boot before the machine reports it.
  void SetStartLimit(int frames) { startLimit_ = frames; }
  // Whether a start routine held the boot past the start limit: the run should end.
  bool BootHeld() const { return bootHeld_; }
  // Traces every service call, those that change nothing included.
  void TraceEveryCall() { traceEveryCall_ = true; }
  // Counts the console modules' instructions by function from now on; before any module loads.
  void EnableProfile() { profile_ = std::make_unique<Profile>(); }
  // The counts so far, or null when the run is not profiled.
  const Profile* profile() const { return profile_.get(); }

  // Runs frame k up to its vertical blank: input, foreground, guest threads, the engine's lists,
  // module unloads.
  void RunFrameUntilVblank();
  // The vertical blank that ends the frame: pending display changes apply, waiting threads wake.
  void Vblank();
  void RunFrame() {
    RunFrameUntilVblank();
    Vblank();
  }
  // Ends every thread and unloads every module; the destructor does it too.
  void Shutdown();

  // The frame being run, or the next one to run between frames; -1 before frame 0.
  int Frame() const { return frame_; }
  Picture DisplayedPicture() const;
  // The same into a picture the caller keeps, so capturing every frame allocates nothing.
  void DisplayedPicture(Picture& picture) const;

  Trace& trace() { return trace_; }
  // What the engine and the display read from memory a console module left dirty in the cache.
  const StaleReads& staleReads() const { return staleReads_; }
  GuestMemory& memory() { return memory_; }
  // The instruction cache is invalidated over [address, address + size) for a console module: its
  // code changed there since takes effect where its line was written back.
  void InvalidateInstructionCache(std::uint32_t address, std::uint32_t size);
  GraphicsEngine& engine() { return engine_; }
  Scheduler& scheduler() { return scheduler_; }
  // The MIPS core, made when the first console module loads; null before.
  const MipsCore* core() const { return core_.get(); }
  const std::vector<std::unique_ptr<Module>>& modules() const { return modules_; }

  // Hands every stop for a debugger to `stopped` from now on: breakpoints, steps, watched data,
  // faults before they end a module, modules loading; `interrupt` set stops the machine soon.
  // `debugFiles` names the file gdb reads each console module's symbols from.
  void AttachDebugger(DebugSession::StopHandler stopped, const std::atomic<bool>& interrupt,
                      DebugSession::DebugFileFinder debugFiles);
  // A report of the cache or the engine stops the machine for the debugger too: at the instruction
  // where the host knows it, else soon after.
  void StopDebuggerOnReports() { stopOnReports_ = true; }
  // Stops for the debugger now, with nothing on the core: before the first module loads.
  void DebugStop(debugger::StopEvent::Signal signal);
  // Whether the debugger ended the run: the caller stops running frames.
  bool DebuggerKilled() const { return debug_ && debug_->killed(); }

  // Used by the services.
  ControllerSample Sample() const;
  ControllerState& controller() { return controller_; }
  ControllerLatch& latch() { return latch_; }
  PowerState& power() { return power_; }
  KernelObjects& kernelObjects() { return kernelObjects_; }
  // The console clock: cycles since boot, moving inside a frame as the threads run.
  std::uint64_t Now() const;
  // Idle: nothing runs until the clock reaches `cycle`.
  void AdvanceClockTo(std::uint64_t cycle) { clock_ = std::max(clock_, cycle); }
  // The cycle frame k starts at: its vertical blank is at the start of frame k + 1.
  static std::uint64_t FrameStartCycle(int frame) {
    return static_cast<std::uint64_t>(frame) * static_cast<std::uint64_t>(kCyclesPerFrame);
  }
  // The system time: microseconds of the console clock since boot.
  std::uint64_t SystemTime() const { return Now() / kCyclesPerMicrosecond; }
  // The clock's date at boot, in seconds since 1970; time then runs with the system time.
  void SetClockStart(std::int64_t seconds) { clockStart_ = seconds; }
  // The clock's date now, in microseconds since 1970.
  std::int64_t ClockMicroseconds() const {
    return clockStart_ * 1'000'000 + static_cast<std::int64_t>(SystemTime());
  }
  std::int64_t clockStart() const { return clockStart_; }
  DisplayState& display() { return display_; }
  const DisplayState& pendingDisplay() const {
    return hasPendingDisplay_ ? pendingDisplay_ : display_;
  }
  void SetPendingDisplay(const DisplayState& state) {
    pendingDisplay_ = state;
    hasPendingDisplay_ = true;
  }
  void RequestUnload(Module& module) { module.unloadRequested = true; }
  // The service being called did this much work for its caller, counted as cycles of the console
  // clock on top of the call's own cost: what it touched, so no call costs the host more than the
  // caller pays for in its instruction limit and its frame's time.
  void ChargeWork(std::uint64_t cycles) { workCharged_ += cycles; }
  // Runs a console module's thread on the core until it waits, ends, faults, is preempted or the
  // clock reaches `end` or the next delay or timeout to end.
  void RunMipsThread(GuestThread& thread, std::uint64_t end);
  // The loader: once the start routine it waits for has returned, it starts the next module's.
  void StartNextModule();
  // A thread that ran a whole frame's time without waiting is reported, with the threads it kept
  // from running.
  void CheckBusyThread(GuestThread& thread);
  // What the machine found wrong with the threads' use of time: each line a report.
  const std::vector<std::string>& schedulingReports() const { return schedulingReports_; }
  // A service the calling thread can never come back from on the console: the module is stopped
  // as by a fault of its CPU, named at the call's site. The caller then ends the thread.
  void StopAtServiceCall(Module& module, std::string reason);
  // The calling console module's thread, now waiting for the vertical blank, makes the same call
  // again when it runs next: a wait the engine ends, one frame at a time.
  void RepeatCallAfterVblank() { repeatCall_ = true; }
  // The same for a wait a kernel object, a wakeup or a timeout ends: the call reports nothing
  // till then, and is traced once, when it ends, as a native module's wait is.
  void RepeatCallWhenWoken() { repeatCall_ = quietUntilRepeat_ = true; }
  // Traces a service call that changed something or failed (any, when every call is traced),
  // naming the module whose thread made it; returns `result`.
  int Report(std::string_view service, std::span<const TraceArgument> arguments, int result,
             bool changed);
  int Report(std::string_view service, std::initializer_list<TraceArgument> arguments, int result,
             bool changed) {
    return Report(service, std::span(arguments.begin(), arguments.size()), result, changed);
  }

 private:
  friend class DebugSession;
  enum class CoreOutcome { kWaiting, kEnded, kFaulted, kPreempted };
  class CallsOfRun;
  // The stack a run on the core uses, and whose it is: a thread's, or the start routine's.
  struct StackBounds {
    std::uint32_t bottom;
    std::uint32_t size;
    const Module& module;
    const GuestThread* thread;
    // "thread \"x\" of probe.prx ran past the bottom of its 4096-byte stack"
    std::string Overflow() const;
  };

  LoadOutcome LoadNativeModule(const std::string& path, std::span<const std::uint8_t> bytes);
  LoadOutcome LoadConsoleModule(const std::string& path, std::span<const std::uint8_t> bytes);
  MipsCore& Core();
  // Puts a console module's code, and only its code, within the core's reach.
  void MakeExecutable(const Module& module);
  // Runs the core for the module's thread until it waits, ends, faults or is preempted, or runs
  // `allowed` instructions and cycles.
  CoreOutcome RunOnCore(Module& module, GuestThread& thread, const StackBounds& stack,
                        std::uint64_t allowed);
  // Stops the module; `thread` is the one that faulted, when one did.
  void StopOnFault(Module& module, const CoreStop& stop, const GuestThread* thread = nullptr);
  // Hands the module's start routine, just added last to the modules, to the loader, on a start
  // thread with its path as argument; when that cannot be made, the module goes again.
  LoadOutcome QueueStart(Module& module, ThreadEntry entry);
  // Modules whose threads were ready for the whole frame and never ran are reported.
  void CheckStarvedModules(const std::vector<SceUID>& readyAtStart);
  void CheckStartLimit();
  void AddSchedulingReport(std::string line);
  // The display shows the frame: reported where it shows lines the CPU left dirty.
  void CheckDisplayedLines();
  void UnloadModule(Module& module);
  void ReleaseConsoleModule(Module& module);
  // Whether a debugger holds the machine.
  bool Debugging() const { return debug_ && debug_->active(); }
  // A fault's signal, as a debugger shows it.
  static debugger::StopEvent::Signal SignalOf(const CoreStop& stop);
  void ProcessUnloadRequests();
  void LatchSample();

  GuestMemory memory_;
  std::unique_ptr<MipsCore> core_;
  const Module* executableModule_ = nullptr;
  std::uint64_t instructionLimit_ = kDefaultInstructionLimit;
  std::uint64_t clock_ = 0;  // console cycles, as of the last time nothing ran on the core
  bool coreRunning_ = false;
  std::uint64_t coreRunStart_ = 0;  // the core's count when its run began
  struct PendingStart {
    SceUID thread;
    std::string argument;
  };
  std::vector<PendingStart> pendingStarts_;  // in load order
  SceUID startingThread_ = 0;                // the start routine the loader waits for
  int startingSince_ = 0;                    // the frame it began in
  int startLimit_ = kDefaultStartLimit;
  bool bootHeld_ = false;
  std::vector<std::string> schedulingReports_;
  std::vector<SceUID> readyAtFrameStart_;  // kept, so a frame allocates nothing
  std::unique_ptr<Profile> profile_;
  std::unique_ptr<DebugSession> debug_;
  bool stopOnReports_ = false;
  std::size_t reportsSeen_ = 0;  // reports the debugger was stopped for, or that came before
  std::size_t ReportsMade() const {
    return staleReads_.reports() + engine_.queuedReads().reports();
  }
  // Stops for the debugger when reports came since it last looked, with nothing on the core.
  void StopAtNewReports();
  // What the call just made costs: its own cost, the stick's work and what the service charged.
  std::uint64_t TakeServiceCost();
  std::uint64_t workCharged_ = 0;
  bool traceEveryCall_ = false;
  Trace trace_;
  int frame_ = -1;
  StaleReads staleReads_{trace_, frame_};
  GraphicsEngine engine_{memory_, trace_, frame_, staleReads_};
  Scheduler scheduler_{*this};
  std::vector<std::unique_ptr<Module>> modules_;
  std::unique_ptr<Stick> stick_ = std::make_unique<Stick>();
  std::function<ButtonSet(int)> input_;
  std::function<void(Machine&)> foreground_;
  ControllerState controller_;
  ControllerLatch latch_;
  PowerState power_;
  KernelObjects kernelObjects_;
  std::int64_t clockStart_ = kDefaultClockStart;
  DisplayState display_;
  DisplayState pendingDisplay_;
  bool hasPendingDisplay_ = false;
  bool shutDown_ = false;
  bool repeatCall_ = false;
  bool quietUntilRepeat_ = false;
  std::string stackOverflow_;  // the first stack a console module's thread ran past
};

}  // namespace host
