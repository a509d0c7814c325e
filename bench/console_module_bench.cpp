// Frames with both plug-ins as console modules on the MIPS core against copying one frame's pixels
// and against the same frames with their native twins, and the instructions each console module
// runs per frame in each phase.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "frame_copy.h"
#include "machine/machine.h"
#include "ratio_reporter.h"
#include "run/foreground.h"
#include "stick_setup/demo_stick.h"

namespace {

BENCHMARK(CopyFramePixels);

// Both plug-ins loaded over the test pattern; R in frame 1 opens the overlay and starts a slide,
// which has ended by frame 70: from then on every frame draws the overlay and one effect layer.
bool BootBoth(host::Machine& machine, ForegroundProgram& foreground, const char* extension) {
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  machine.SetInput([](int frame) { return frame == 1 ? kButtonR : ButtonSet{0}; });
  for (const char* name : {"tolvaric", "quorrant"}) {
    if (machine
            .LoadModule(std::string(PLUGIN_DIR) + "/" + name + extension,
                        host::NativeModules::kAllowed)
            .module == nullptr) {
      return false;
    }
  }
  for (int frame = 0; frame < 70; ++frame) machine.RunFrame();
  return true;
}

void FrameWithNativeModules(benchmark::State& state) {
  host::Machine machine;
  ForegroundProgram foreground(TestPattern());
  if (!BootBoth(machine, foreground, ".so")) return state.SkipWithError("cannot load the modules");
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithNativeModules);

// The default frame: both console modules, the overlay and an effect layer drawn.
void FrameWithConsoleModules(benchmark::State& state) {
  host::Machine machine;
  ForegroundProgram foreground(TestPattern());
  if (!BootBoth(machine, foreground, ".prx")) return state.SkipWithError("cannot load the modules");
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithConsoleModules);

// The same with the data cache not modelled and the engine's queued lists not watched: what
// those checks cost a frame.
void FrameWithConsoleModulesUncheckedCache(benchmark::State& state) {
  host::Machine machine;
  machine.memory().StopModellingDataCache();
  machine.engine().queuedReads().StopWatching();
  ForegroundProgram foreground(TestPattern());
  if (!BootBoth(machine, foreground, ".prx")) return state.SkipWithError("cannot load the modules");
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithConsoleModulesUncheckedCache);

// The default frame under a debugger holding a watchpoint on a word nothing stores to: every
// instruction is then hooked, which is what a watchpoint costs while it is set.
void FrameWithAWatchpoint(benchmark::State& state) {
  host::Machine machine;
  const std::atomic<bool> interrupt{false};
  bool watching = false;
  machine.AttachDebugger(
      [&watching](host::debugger::DebugTarget& target, const host::debugger::StopEvent&) {
        // The modules' load stops come once the core exists to take the watch.
        if (!watching) {
          watching = target.InsertBreakpoint(host::debugger::BreakpointKind::kWrite, 0x09F00000, 4);
        }
        return host::debugger::Resume{};
      },
      interrupt, [](const std::string&) { return std::string(); });
  ForegroundProgram foreground(TestPattern());
  if (!BootBoth(machine, foreground, ".prx") || !watching) {
    return state.SkipWithError("cannot load the modules or set the watchpoint");
  }
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithAWatchpoint);

// The demo stick plugin-host makes when given none: the settings file is read (and written when
// missing) in tolvaric's first frame, as on a real stick.
std::filesystem::path DemoStick() {
  static const std::filesystem::path stick = [] {
    const auto folder = std::filesystem::temp_directory_path() / "console-module-bench-stick";
    std::filesystem::remove_all(folder);
    return CreateDemoStick(folder).empty() ? folder : std::filesystem::path();
  }();
  return stick;
}

// Instructions one console module runs per frame, alone on the machine with the demo stick, from
// `fromFrame` on.
void InstructionsPerFrame(benchmark::State& state, const char* module, ButtonSet pressInFrame1,
                          int fromFrame) {
  if (DemoStick().empty()) return state.SkipWithError("cannot make the demo stick");
  host::Machine machine;
  machine.InsertStick(DemoStick());
  ForegroundProgram foreground(TestPattern());
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  machine.SetInput(
      [pressInFrame1](int frame) { return frame == 1 ? pressInFrame1 : ButtonSet{0}; });
  if (machine.LoadModule(std::string(PLUGIN_DIR) + "/" + module, host::NativeModules::kAllowed)
          .module == nullptr) {
    return state.SkipWithError("cannot load the module");
  }
  for (int frame = 0; frame < fromFrame; ++frame) machine.RunFrame();
  const std::uint64_t before = machine.core()->InstructionsExecuted();
  for (auto _ : state) machine.RunFrame();
  state.counters["instructions_per_frame"] =
      benchmark::Counter(static_cast<double>(machine.core()->InstructionsExecuted() - before) /
                         static_cast<double>(state.iterations()));
}
// Frame 0 only: the start-up, with the debug screen cleared and the settings loaded.
BENCHMARK_CAPTURE(InstructionsPerFrame, tolvaric_first_frame, "tolvaric.prx", ButtonSet{0}, 0)
    ->Iterations(1);
BENCHMARK_CAPTURE(InstructionsPerFrame, tolvaric_idle, "tolvaric.prx", ButtonSet{0}, 3);
BENCHMARK_CAPTURE(InstructionsPerFrame, tolvaric_overlay_shown, "tolvaric.prx", kButtonR, 3);
BENCHMARK_CAPTURE(InstructionsPerFrame, quorrant_first_frame, "quorrant.prx", ButtonSet{0}, 0)
    ->Iterations(1);
BENCHMARK_CAPTURE(InstructionsPerFrame, quorrant_idle, "quorrant.prx", ButtonSet{0}, 3);
// A slide lasts 61 frames: 50 frames from frame 3 are all inside it.
BENCHMARK_CAPTURE(InstructionsPerFrame, quorrant_sliding, "quorrant.prx", kButtonR, 3)
    ->Iterations(50);
BENCHMARK_CAPTURE(InstructionsPerFrame, quorrant_effect_shown, "quorrant.prx", kButtonR, 70);

}  // namespace

int main(int argc, char** argv) {
  const int status =
      RunBenchmarksWithRatios(argc, argv,
                              {{"FrameWithConsoleModules", "CopyFramePixels"},
                               {"FrameWithNativeModules", "CopyFramePixels"},
                               {"FrameWithConsoleModules", "FrameWithNativeModules"},
                               {"FrameWithConsoleModules", "FrameWithConsoleModulesUncheckedCache"},
                               {"FrameWithAWatchpoint", "FrameWithConsoleModules"}});
  std::filesystem::remove_all(DemoStick());
  return status;
}
