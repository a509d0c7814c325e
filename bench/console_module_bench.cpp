// Frames with both plug-ins as console modules on the MIPS core against the same frames with
// their native twins, and the instructions each console module runs per frame.
#include <benchmark/benchmark.h>

#include <string>

#include "foreground.h"
#include "machine.h"
#include "ratio_reporter.h"

namespace {

// Both plug-ins loaded over the test pattern; R in frame 1 opens the overlay and starts a slide,
// which has ended by frame 70: from then on every frame draws the overlay and one effect layer.
bool BootBoth(host::Machine& machine, ForegroundProgram& foreground, const char* extension) {
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  machine.SetInput([](int frame) { return frame == 1 ? kButtonR : ButtonSet{0}; });
  for (const char* name : {"tolvaric", "quorrant"}) {
    if (machine.LoadModule(std::string(PLUGIN_DIR) + "/" + name + extension).module == nullptr) {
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

void FrameWithConsoleModules(benchmark::State& state) {
  host::Machine machine;
  ForegroundProgram foreground(TestPattern());
  if (!BootBoth(machine, foreground, ".prx")) return state.SkipWithError("cannot load the modules");
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithConsoleModules);

// The same with the data cache not modelled: what checking every read of the engine and the
// display against the CPU's dirty lines costs a frame.
void FrameWithConsoleModulesUncheckedCache(benchmark::State& state) {
  host::Machine machine;
  machine.memory().StopModellingDataCache();
  ForegroundProgram foreground(TestPattern());
  if (!BootBoth(machine, foreground, ".prx")) return state.SkipWithError("cannot load the modules");
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithConsoleModulesUncheckedCache);

// Instructions one console module runs per frame, alone on the machine, from `fromFrame` on.
void InstructionsPerFrame(benchmark::State& state, const char* module, ButtonSet pressInFrame1,
                          int fromFrame) {
  host::Machine machine;
  ForegroundProgram foreground(TestPattern());
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  machine.SetInput(
      [pressInFrame1](int frame) { return frame == 1 ? pressInFrame1 : ButtonSet{0}; });
  if (machine.LoadModule(std::string(PLUGIN_DIR) + "/" + module).module == nullptr) {
    return state.SkipWithError("cannot load the module");
  }
  for (int frame = 0; frame < fromFrame; ++frame) machine.RunFrame();
  const std::uint64_t before = machine.core()->InstructionsExecuted();
  for (auto _ : state) machine.RunFrame();
  state.counters["instructions_per_frame"] =
      benchmark::Counter(static_cast<double>(machine.core()->InstructionsExecuted() - before) /
                         static_cast<double>(state.iterations()));
}
// A slide lasts 61 frames: 50 frames from frame 3 are all inside it.
BENCHMARK_CAPTURE(InstructionsPerFrame, tolvaric_idle, "tolvaric.prx", ButtonSet{0}, 3);
BENCHMARK_CAPTURE(InstructionsPerFrame, tolvaric_overlay_shown, "tolvaric.prx", kButtonR, 3);
BENCHMARK_CAPTURE(InstructionsPerFrame, quorrant_idle, "quorrant.prx", ButtonSet{0}, 3);
BENCHMARK_CAPTURE(InstructionsPerFrame, quorrant_sliding, "quorrant.prx", kButtonR, 3)
    ->Iterations(50);
BENCHMARK_CAPTURE(InstructionsPerFrame, quorrant_effect_shown, "quorrant.prx", kButtonR, 70);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"FrameWithConsoleModules", "FrameWithNativeModules"},
       {"FrameWithConsoleModules", "FrameWithConsoleModulesUncheckedCache"}});
}
