// In one run: rasterising one full-screen logic-operation layer against a plain fill of the same
// pixels, a whole frame with both plug-ins against copying one frame's pixels, how many frames
// can be captured as PNG files per second, and how many heap allocations a warm frame makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "frame_copy.h"
#include "machine/host_list.h"
#include "machine/machine.h"
#include "output/png_file.h"
#include "ratio_reporter.h"
#include "run/foreground.h"

namespace {
// Counts every call of the global operator new defined below; relaxed order is enough because only
// the total is read, after the measured frames.
std::atomic<long> allocations{0};
// Stays -1 unless FrameWithBothPlugins finished its measured loop, so main prints the per-frame
// line only when that benchmark ran.
double allocationsPerFrame = -1;
}  // namespace

// A zero-byte request asks malloc for one byte so a usable pointer comes back, and a failed malloc
// throws std::bad_alloc as operator new must.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Both deletes free what malloc gave the operator new above.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// 480 x 272 pixels of 4 bytes, 522,240 bytes in all: the same area the sprite in
// RasteriseLogicLayer covers.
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

BENCHMARK(CopyFramePixels);

// The list is built once; each iteration submits it again, rasterising the full-screen sprite with
// the logic operation and blend state set above.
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
    // From frame 200 the buttons switch every 61 frames: frames 200 to 243 (frame / 61 = 3) hold R
    // and Triangle, and 244 to 304 hold R alone.
    return (frame / 61) % 2 == 0 ? kButtonR : kButtonR | kButtonTriangle;
  });
  for (const char* name : {"tolvaric.prx", "quorrant.prx"}) {
    if (machine.LoadModule(std::string(PLUGIN_DIR) + "/" + name, host::NativeModules::kAllowed)
            .module == nullptr) {
      state.SkipWithError("cannot load a plug-in");
      return;
    }
  }
  while (machine.Frame() < 200) machine.RunFrame();
  // Taken after the warm-up frames, so the allocations of loading and start-up stay out of the
  // per-frame average.
  const long before = allocations.load();
  for (auto _ : state) machine.RunFrame();
  allocationsPerFrame =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(FrameWithBothPlugins);

void CaptureFrame(benchmark::State& state) {
  host::Machine machine;
  ForegroundProgram foreground(TestPattern());
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  // Runs one frame first, so there is a displayed picture to write.
  machine.RunFrame();
  const std::string path =
      (std::filesystem::temp_directory_path() / "layer-bench-capture.png").string();
  for (auto _ : state) {
    // Each iteration overwrites the same file; a non-empty message means WritePng failed, and it
    // ends the benchmark.
    const std::string message = WritePng(path, machine.DisplayedPicture());
    if (!message.empty()) return state.SkipWithError(message.c_str());
  }
  std::filesystem::remove(path);
}
BENCHMARK(CaptureFrame);

}  // namespace

int main(int argc, char** argv) {
  // The empty baseline gives CaptureFrame only its rate, which is PNG captures per second.
  const int status = RunBenchmarksWithRatios(argc, argv,
                                             {{"RasteriseLogicLayer", "FillLayerPixels"},
                                              {"FrameWithBothPlugins", "CopyFramePixels"},
                                              {"CaptureFrame", ""}});
  if (allocationsPerFrame >= 0) {
    std::printf("FrameWithBothPlugins: %.3f heap allocations per warm frame\n",
                allocationsPerFrame);
  }
  return status;
}
