/*
 * Loads console and native modules into one machine and drives it frame by frame. Each frame
 * advances the clock, samples input, lets the scheduler run guest threads until the next frame's
 * start cycle, checks for scheduling faults, runs the graphics engine and then unloads modules
 * that asked to go. Native modules are opened with dlopen and their segments mapped into guest
 * memory; their start routines are queued, and StartNextModule starts them one at a time. Report
 * traces each service call and charges its cost to a calling native thread. Unloading leaves a
 * module in modules_, so its coreOwner index keeps naming it.
 */
#include "machine/machine.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>
#include <variant>

#include "common/file_bytes.h"
#include "common/hex_text.h"
#include "loader/module_image.h"
#include "loader/module_kind.h"
#include "machine/context.h"

namespace host {

namespace {

// dlopen hands back the same copy of an image that is already loaded; a module must start from
// zero, so a second load of a live image goes through a private copy. The copy has no name on
// disk, so nothing is left behind however the run ends.
int PrivateCopyOf(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The memfd is named after the file, and MFD_CLOEXEC keeps the descriptor from being inherited
  // across exec.
  const int fd = memfd_create(std::filesystem::path(path).filename().c_str(), MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; a zero or
  // failed write ends it with -1.
  while (written < bytes.size()) {
    const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step <= 0) {
      ::close(fd);
      return -1;
    }
    written += static_cast<std::size_t>(step);
  }
  return fd;
}

void RemovePrivateCopy(Module& module) {
  if (module.privateCopy < 0) return;
  ::close(module.privateCopy);
  module.privateCopy = -1;
}

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD returns a handle only for an image already in the process, and it adds a reference
  // that the dlclose below takes back.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace

Machine::Machine() {
  // Turns an owner index (a module's coreOwner) into its file stem for messages: an index whose
  // path is plugins/probe.prx gives probe, and an index out of range gives "a module".
  const auto names = [this](int owner) {
    if (owner < 0 || static_cast<std::size_t>(owner) >= modules_.size())
      return std::string("a module");
    return std::filesystem::path(modules_[static_cast<std::size_t>(owner)]->path).stem().string();
  };
  staleReads_.SetModuleNames(names);
  engine_.queuedReads().SetModuleNames(names);
}

Machine::~Machine() { Shutdown(); }

LoadOutcome Machine::LoadModule(const std::string& path, NativeModules native) {
  const auto read = ReadFileBytes(path);
  if (auto* error = std::get_if<std::string>(&read)) return {nullptr, path + ": " + *error};
  const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
  const ModuleKind kind = DetectModuleKind(bytes);
  if (kind == ModuleKind::kConsole) return LoadConsoleModule(path, bytes);
  // Host code is loaded only when the caller allows it and the path ends in .so; any other native
  // file falls through to the refusal below.
  if (kind == ModuleKind::kNative && native == NativeModules::kAllowed && path.ends_with(".so")) {
    return LoadNativeModule(path, bytes);
  }
  const std::string what = DescribeFileKind(bytes);
  if (kind == ModuleKind::kNative) {
    return {nullptr, path + ": " + what +
                         ", not a console module (PRX): host code is loaded only from a .so "
                         "named as a native module (--plugin NAME.so)"};
  }
  return {nullptr, path + ": neither a console module (PRX) nor a native module: " + what};
}

LoadOutcome Machine::LoadNativeModule(const std::string& path,
                                      std::span<const std::uint8_t> bytes) {
  auto read = ReadModuleImage(bytes);
  if (auto* error = std::get_if<std::string>(&read)) return {nullptr, path + ": " + *error};
  const ModuleImage& image = std::get<ModuleImage>(read);
  if (image.moduleInfoAddress == 0 || image.moduleInfoSize < sizeof(ModuleInfo)) {
    return {nullptr, path + ": no module information record"};
  }
  // module_start is preferred; the entry point is used only when module_start is zero.
  const std::uint64_t start = image.moduleStart != 0 ? image.moduleStart : image.entry;
  if (start == 0) return {nullptr, path + ": neither module_start nor an entry point"};

  auto module = std::make_unique<Module>();
  module->path = path;
  module->file = std::filesystem::path(path).filename().string();
  module->loadedFrom = std::filesystem::absolute(path).string();
  // Loading an image already open would return the live copy, so this load goes through the
  // memfd's /proc/self/fd path instead.
  if (IsLoaded(module->loadedFrom)) {
    module->privateCopy = PrivateCopyOf(path, bytes);
    if (module->privateCopy < 0) return {nullptr, path + ": cannot make a private copy"};
    module->loadedFrom = "/proc/self/fd/" + std::to_string(module->privateCopy);
  }
  module->handle = dlopen(module->loadedFrom.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module->handle == nullptr) {
    const char* reason = dlerror();
    RemovePrivateCopy(*module);
    return {nullptr, path + ": " + (reason != nullptr ? reason : "cannot load")};
  }
  link_map* map = nullptr;
  if (dlinfo(module->handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    dlclose(module->handle);
    RemovePrivateCopy(*module);
    return {nullptr, path + ": cannot find where it was loaded"};
  }
  // l_addr is the offset the image was loaded at, so image addresses are added to it to reach the
  // host bytes.
  auto* base = reinterpret_cast<std::uint8_t*>(map->l_addr);
  std::memcpy(&module->info, base + image.moduleInfoAddress, sizeof(ModuleInfo));
  // The record's name may not end with a zero in the file, so its last byte is forced to zero.
  module->info.name[sizeof module->info.name - 1] = '\0';
  for (const auto& segment : image.segments) {
    void* host = base + segment.address;
    // A segment whose mapping fails is neither mapped nor recorded, so UnloadModule unmaps only
    // what was mapped.
    if (memory_.Map(host, static_cast<std::uint32_t>(segment.size))) {
      module->mappedSegments.push_back(host);
    }
  }
  module->loaded = true;
  // This is the index the push below gives the module in modules_.
  module->coreOwner = static_cast<int>(modules_.size());
  modules_.push_back(std::move(module));
  Module& loaded = *modules_.back();

  const auto entry = reinterpret_cast<SceKernelThreadEntry>(base + start);
  return QueueStart(loaded, ThreadEntry{entry, 0});
}

LoadOutcome Machine::QueueStart(Module& module, ThreadEntry entry) {
  const char* error = nullptr;
  SceUID thread = 0;
  // The path is the start argument, so a path of half the start stack or more is refused before
  // any thread is made.
  if (module.path.size() >= kStartStackSize / 2) {
    error = "its path is too long for its start stack";
  } else if (thread = scheduler_.CreateStartThread(entry, kStartStackSize, module); thread < 0) {
    error = "no room in user RAM for its start stack, or the thread table is full";
  }
  if (error != nullptr) {
    // The module the caller just added goes again, as if never loaded.
    const std::string path = module.path;
    // This relies on the module being the last one in modules_, as LoadNativeModule pushes it just
    // before calling here.
    UnloadModule(module);
    modules_.pop_back();
    return {nullptr, path + ": " + error};
  }
  // The loader hands the module its own path as the start argument.
  pendingStarts_.push_back({thread, module.path});
  return {&module, {}};
}

void Machine::StartNextModule() {
  // Only one start routine runs at a time: while the current one exists and has not gone Dormant,
  // the queue waits.
  if (startingThread_ != 0) {
    const GuestThread* starting = scheduler_.Find(startingThread_);
    if (starting != nullptr && starting->state != GuestThread::State::Dormant) return;
    startingThread_ = 0;
  }
  while (!pendingStarts_.empty()) {
    const PendingStart next = std::move(pendingStarts_.front());
    pendingStarts_.erase(pendingStarts_.begin());
    GuestThread* thread = scheduler_.Find(next.thread);
    if (thread == nullptr) continue;  // its module went first
    // The length counts the terminating zero, so a.prx passes 6 bytes.
    const auto length = static_cast<SceSize>(next.argument.size() + 1);
    if (const int error = scheduler_.Start(next.thread, next.argument.c_str(), length, true)) {
      thread->module->threadNeverRan =
          "its start routine never ran: starting it failed with " + HexWord(error);
      continue;
    }
    startingThread_ = next.thread;
    // A start queued before the first frame counts from frame 0.
    startingSince_ = std::max(frame_, 0);
    return;
  }
}

void Machine::RunFrameUntilVblank() {
  ++frame_;
  // An interrupt that came while nothing ran on the core stops the machine here.
  if (Debugging() && debug_->interrupt().load()) DebugStop(debugger::StopEvent::Signal::kInterrupt);
  AdvanceClockTo(FrameStartCycle(frame_));
  LatchSample();
  engine_.NewFrame();
  if (foreground_) foreground_(*this);
  // The threads that are ready before the scheduler runs are the ones CheckStarvedModules judges
  // afterwards; a thread made ready during the frame is not counted.
  readyAtFrameStart_.clear();
  for (const GuestThread* thread : scheduler_.LiveThreads()) {
    if (thread->state == GuestThread::State::Ready) readyAtFrameStart_.push_back(thread->id);
  }
  // Guest threads run up to the next frame's first cycle, and the checks after this look at what
  // that run did.
  scheduler_.RunUntil(FrameStartCycle(frame_ + 1));
  CheckStarvedModules(readyAtFrameStart_);
  CheckStartLimit();
  engine_.queuedReads().Check();
  StopAtNewReports();
  // The engine runs after the threads, so it sees lists queued during this frame. The second
  // StopAtNewReports covers reports raised by the engine and the display check.
  engine_.Run();
  CheckDisplayedLines();
  StopAtNewReports();
  // Unloads come last, after the engine has run, and the unloaded module's lists are then dropped
  // from its queue.
  ProcessUnloadRequests();
}

void Machine::CheckDisplayedLines() {
  const auto offset = VramOffset(display_.frameAddress);
  // There is nothing to check when the frame buffer lies outside video memory or video memory
  // holds no dirty lines.
  if (!offset || !memory_.VramArea().MayHoldDirtyLines()) return;
  const std::uint32_t rowBytes =
      kScreenWidth * static_cast<std::uint32_t>(BytesPerPixel(display_.format));
  // Rows are bufferWidth pixels apart, but only kScreenWidth pixels are checked: in 8888 with a
  // buffer width of 512, rows start 2048 bytes apart and each check covers kScreenWidth times 4
  // bytes.
  const std::uint32_t stride =
      static_cast<std::uint32_t>(display_.bufferWidth * BytesPerPixel(display_.format));
  for (std::uint32_t y = 0; y < kScreenHeight; ++y) {
    const std::uint32_t row = kVramAddress + *offset + y * stride;
    if (const auto dirty = memory_.FirstDirty(row, rowBytes)) {
      staleReads_.Report(StaleReads::Reader::kDisplay, "the frame buffer", kVramAddress + *offset,
                         dirty->address, dirty->owner);
      // Only the first dirty row is reported each frame.
      return;
    }
  }
}

void Machine::Vblank() {
  trace_.EndFrame();
  AdvanceClockTo(FrameStartCycle(frame_ + 1));
  // A display change set during the frame takes effect here, at vblank, before the vblank waiters
  // wake.
  if (hasPendingDisplay_) {
    display_ = pendingDisplay_;
    hasPendingDisplay_ = false;
  }
  scheduler_.WakeVblankWaiters();
}

ControllerSample Machine::Sample() const {
  ControllerSample sample{};
  const int frame = frame_ < 0 ? 0 : frame_;
  // Sampled at the frame's start.
  sample.timeStamp = static_cast<std::uint32_t>(FrameStartCycle(frame) / kCyclesPerMicrosecond);
  sample.buttons = input_ ? input_(frame) : 0;
  sample.analogX = 128;
  sample.analogY = 128;
  return sample;
}

void Machine::LatchSample() {
  const ButtonSet buttons = Sample().buttons;
  // made gathers buttons pressed since the last sample and broken those released: previous 0b01
  // and now 0b10 adds 0b10 to made and 0b01 to broken. Both only grow here.
  latch_.made |= buttons & ~latch_.previous;
  latch_.broken |= latch_.previous & ~buttons;
  latch_.previous = buttons;
  ++latch_.samples;
}

std::uint64_t Machine::Now() const {
  // While the core runs, its instructions are not yet in clock_, so those counted since the run
  // began are added.
  return coreRunning_ ? clock_ + (core_->InstructionsCounted() - coreRunStart_) : clock_;
}

int Machine::Report(std::string_view service, std::span<const TraceArgument> arguments, int result,
                    bool changed) {
  // While quiet, a call is neither traced nor charged.
  if (quietUntilRepeat_) return result;
  const Context& context = CurrentContext();
  // Unchanged successful calls are traced only when every call is asked for.
  if (changed || result < 0 || traceEveryCall_) {
    const Module* module = context.module;
    trace_.Record(frame_, module != nullptr ? std::string_view(module->file) : std::string_view(),
                  service, arguments, result);
  }
  // A console module's call is charged on the core; a native one's here, where it may also be
  // preempted before its next instruction.
  if (context.machine == this && context.thread != nullptr && !context.thread->OnMipsCore()) {
    clock_ += TakeServiceCost();
    scheduler_.AfterNativeService(*context.thread);
  } else if (context.thread == nullptr) {
    // Called outside any thread, nobody pays: what the service charged is not left for the next
    // thread's call. The stick keeps its own count for whoever asks.
    workCharged_ = 0;
  }
  return result;
}

std::uint64_t Machine::TakeServiceCost() {
  const std::uint64_t work = std::exchange(workCharged_, 0);
  // Sums a fixed cost per call, the stick's work turned into instructions by integer division, and
  // whatever work services charged since the last take, which is zeroed.
  return kServiceCallInstructions + stick_->TakeWorkDone() / kStickWorkPerInstruction + work;
}

void Machine::AddSchedulingReport(std::string line) {
  trace_.Note(frame_, line);
  schedulingReports_.push_back(std::move(line));
}

namespace {

std::string PriorityText(int priority) {
  char text[8];
  // Prints at least two hex digits: priority 16 prints 0x10.
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(priority));
  return text;
}

// "thread "hog" of probe.prx (priority 0x10)", its module left out when the line names it.
std::string ThreadText(const GuestThread& thread, bool withModule = true) {
  const std::string owner =
      withModule && thread.module != nullptr ? " of " + thread.module->file : "";
  return "thread \"" + thread.name + "\"" + owner + " (priority " + PriorityText(thread.priority) +
         ")";
}

}  // namespace

void Machine::CheckBusyThread(GuestThread& thread) {
  // Each thread is reported once, and only after it ran a full frame's cycles since its last wait.
  if (thread.reportedBusy || thread.ranSinceWait < static_cast<std::uint64_t>(kCyclesPerFrame)) {
    return;
  }
  // A worker below every other thread, the game's too, only takes idle time: no fault.
  std::string kept;
  // A lower number is a higher priority, so a thread at or above the game's priority holds back
  // the game's main thread.
  if (thread.priority <= Scheduler::kGamePriority) {
    kept = "the game's main thread (priority " + PriorityText(Scheduler::kGamePriority) + ")";
  }
  for (const GuestThread* other : scheduler_.LiveThreads()) {
    // Only ready threads of equal or lower priority count as kept from running; when there are
    // none and the thread is below the game, nothing is reported.
    if (other == &thread || other->priority < thread.priority ||
        other->state != GuestThread::State::Ready) {
      continue;
    }
    kept += (kept.empty() ? "" : ", ") + ThreadText(*other);
  }
  if (kept.empty()) return;
  thread.reportedBusy = true;
  AddSchedulingReport("frame " + std::to_string(frame_) + ": " + ThreadText(thread) +
                      " ran a whole frame's time without waiting, keeping from running " + kept +
                      ": on the console it holds every lower-priority thread, the game's included");
}

void Machine::CheckStarvedModules(const std::vector<SceUID>& readyAtStart) {
  for (const SceUID id : readyAtStart) {
    GuestThread* thread = scheduler_.Find(id);
    // A module one of whose threads ran had time: only one that had none is named.
    if (thread == nullptr || thread->module == nullptr || thread->module->reportedStarved ||
        thread->state != GuestThread::State::Ready || thread->module->lastRanFrame == frame_) {
      continue;
    }
    // A module is named at most once for the whole run, whichever of its threads starved.
    Module* module = thread->module;
    module->reportedStarved = true;
    AddSchedulingReport("frame " + std::to_string(frame_) + ": " + module->file +
                        " got no time in the frame: its " + ThreadText(*thread, false) +
                        " was ready, but higher-priority threads took the whole frame");
  }
}

void Machine::CheckStartLimit() {
  // This fires once the routine has run for startLimit_ frames, counting its first: a routine
  // started at frame 3 with a limit of 5 fires at frame 7. bootHeld_ keeps it from firing twice.
  if (startingThread_ == 0 || bootHeld_ || frame_ - startingSince_ + 1 < startLimit_) return;
  const GuestThread* starting = scheduler_.Find(startingThread_);
  if (starting == nullptr || starting->state == GuestThread::State::Dormant) return;
  // StartNextModule keeps waiting on this routine, so later modules stay queued; this only records
  // the hold.
  bootHeld_ = true;
  std::string line = "its start routine did not return in " + std::to_string(startLimit_) +
                     " frames (--start-limit): on the console the loader waits for it, so the "
                     "boot holds";
  if (!pendingStarts_.empty()) line += " and the modules after it never start";
  starting->module->startNeverReturned = line;
  trace_.Note(frame_, "module \"" + std::string(starting->module->info.name) + "\" " + line);
}

void Machine::ProcessUnloadRequests() {
  for (auto& module : modules_) {
    // Only loaded modules with a pending request are unloaded, and each only once, since
    // UnloadModule clears loaded.
    if (module->loaded && module->unloadRequested) {
      UnloadModule(*module);
      engine_.DropListsOf(module->coreOwner);
      module->unloadedFrame = frame_;
      // A module with a recorded fault gets no unload note.
      if (module->fault.empty()) {
        trace_.Note(frame_, std::string("module \"") + module->info.name + "\" unloaded itself");
      }
    }
  }
}

void Machine::UnloadModule(Module& module) {
  // The module's threads go first, then its files and kernel objects, so none of its threads runs
  // while what it holds is released.
  scheduler_.TerminateThreadsOf(&module);
  scheduler_.ForgetThreadsOf(&module);
  stick_->CloseFilesOf(&module);
  // Threads of other modules waiting on what it made wake to fail.
  for (SceUID object : kernelObjects_.RemoveObjectsOf(&module)) scheduler_.ObjectDeleted(object);
  module.loaded = false;
  // ReleaseConsoleModule releases a console module; the steps below apply to native modules only.
  if (module.onMipsCore) {
    ReleaseConsoleModule(module);
    return;
  }
  // Guest mappings are removed before dlclose unmaps the image they point into, and the memfd is
  // closed only after dlclose.
  for (void* segment : module.mappedSegments) memory_.Unmap(segment);
  module.mappedSegments.clear();
  dlclose(module.handle);
  module.handle = nullptr;
  RemovePrivateCopy(module);
}

void Machine::Shutdown() {
  // Runs once, whether called from the destructor or earlier.
  if (shutDown_) return;
  shutDown_ = true;
  scheduler_.TerminateAll();
  for (auto& module : modules_) {
    if (module->loaded) UnloadModule(*module);
  }
}

Picture Machine::DisplayedPicture() const {
  Picture picture;
  DisplayedPicture(picture);
  return picture;
}

void Machine::DisplayedPicture(Picture& picture) const {
  // Cleared to black first, so a frame buffer outside video memory shows black.
  std::fill(picture.pixels.begin(), picture.pixels.end(), 0u);
  const int bytes = BytesPerPixel(display_.format);
  const auto offset = VramOffset(display_.frameAddress);
  if (!offset) return;
  const std::uint8_t* vram = memory_.Vram();
  for (int y = 0; y < kScreenHeight; ++y) {
    // Computed in 64 bits so a wide buffer far into video memory cannot wrap; a row starting at or
    // past the end stops the loop.
    const std::uint64_t rowStart =
        *offset + std::uint64_t{static_cast<std::uint32_t>(y)} * display_.bufferWidth * bytes;
    if (rowStart >= kVramSize) break;
    // Pixels past the end of video memory stay black.
    const int shown =
        static_cast<int>(std::min<std::uint64_t>(kScreenWidth, (kVramSize - rowStart) / bytes));
    std::uint32_t* out = &picture.At(0, y);
    const std::uint8_t* in = vram + rowStart;
    if (display_.format == PixelFormat::k8888) {
      for (int x = 0; x < shown; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + 4 * x, 4);
        // The top byte is dropped; the other formats are widened to the same layout below.
        out[x] = pixel & 0xFFFFFF;
      }
      continue;
    }
    for (int x = 0; x < shown; ++x) {
      out[x] = WidenPixel(LoadPixel(in + x * bytes, display_.format), display_.format) & 0xFFFFFF;
    }
  }
}

}  // namespace host
