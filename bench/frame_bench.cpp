// A headless frame with the folder-hiding overlay shown, against copying one frame's pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foreground.h"
#include "machine.h"
#include "ratio_reporter.h"

namespace {

constexpr std::size_t kFrameBytes = 512 * 272 * 4;

void CopyFramePixels(benchmark::State& state) {
  std::vector<std::uint8_t> from(kFrameBytes, 1);
  std::vector<std::uint8_t> to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyFramePixels);

void FrameWithOverlay(benchmark::State& state) {
  host::Machine machine;  // no stick: the plug-in runs on its defaults
  ForegroundProgram foreground(TestPattern());
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  machine.SetInput([](int frame) { return frame == 1 ? kButtonR : ButtonSet{0}; });
  if (machine.LoadModule(std::string(PLUGIN_DIR) + "/tolvaric.so").module == nullptr) {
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
