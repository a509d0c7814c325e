// Rasterising one full-screen logic-operation layer against a plain fill of the same pixels, and a
// whole frame with both plug-ins against copying one frame's pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foreground.h"
#include "host_list.h"
#include "machine.h"
#include "ratio_reporter.h"

namespace {

constexpr std::size_t kLayerBytes = 480 * 272 * 4;

void FillLayerPixels(benchmark::State& state) {
  std::vector<std::uint8_t> pixels(kLayerBytes);
  for (auto _ : state) {
    std::memset(pixels.data(), 0x5A, pixels.size());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(FillLayerPixels);

void CopyFramePixels(benchmark::State& state) {
  std::vector<std::uint8_t> from(512 * 272 * 4, 1);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyFramePixels);

void RasteriseLogicLayer(benchmark::State& state) {
  host::Machine machine;
  host::HostList list(machine);
  list.Add(ge::kLogicOpEnable, 1);
  list.Add(ge::kLogicOp, 9);
  list.Add(ge::kBlendEnable, 1);
  list.Add(ge::kAlpha, 0x032);
  list.AddSprite(0, 0, 480, 272, 0xFFFF00FF);
  for (auto _ : state) list.Submit();
}
BENCHMARK(RasteriseLogicLayer);

void FrameWithBothPlugins(benchmark::State& state) {
  host::Machine machine;
  ForegroundProgram foreground(TestPattern());
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  // R opens the overlay and starts a slide; from frame 200 on a slide runs in every frame.
  machine.SetInput([](int frame) {
    if (frame < 200) return frame == 1 ? kButtonR : ButtonSet{0};
    return (frame / 61) % 2 == 0 ? kButtonR : kButtonR | kButtonTriangle;
  });
  for (const char* name : {"tolvaric.so", "quorrant.so"}) {
    if (machine.LoadModule(std::string(PLUGIN_DIR) + "/" + name).module == nullptr) {
      state.SkipWithError("cannot load a plug-in");
      return;
    }
  }
  while (machine.Frame() < 200) machine.RunFrame();
  for (auto _ : state) machine.RunFrame();
}
BENCHMARK(FrameWithBothPlugins);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"RasteriseLogicLayer", "FillLayerPixels"}, {"FrameWithBothPlugins", "CopyFramePixels"}});
}
