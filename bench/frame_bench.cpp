// A headless frame with the folder-hiding overlay shown, against copying one frame's pixels.
#include <benchmark/benchmark.h>

#include "frame_copy.h"
#include "machine/machine.h"
#include "ratio_reporter.h"
#include "run/foreground.h"

namespace {

BENCHMARK(CopyFramePixels);

void FrameWithOverlay(benchmark::State& state) {
  host::Machine machine;  // no stick: the plug-in runs on its defaults
  ForegroundProgram foreground(TestPattern());
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  machine.SetInput([](int frame) { return frame == 1 ? kButtonR : ButtonSet{0}; });
  if (machine.LoadModule(std::string(PLUGIN_DIR) + "/tolvaric.so", host::NativeModules::kAllowed)
          .module == nullptr) {
    state.SkipWithError("cannot load tolvaric.so");
    return;
  }
  machine.RunFrame();
  machine.RunFrame();  // the overlay is shown from here on
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithOverlay);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, {{"FrameWithOverlay", "CopyFramePixels"}});
}
