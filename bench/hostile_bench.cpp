// What hostile input can cost the host: loading a mebibyte of forbidden words, a frame in which a
// thread that never waits spends a whole frame's time, frames of loops that each make one costly
// service call for ever, a module's worth of names built to demangle huge, plug-in lists of
// millions of lines, and an object whose name would demangle to 2^40 characters given to the
// packager.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_bytes.h"
#include "import_source.h"
#include "loader/function_name.h"
#include "machine/machine.h"
#include "stick_setup/plugin_list.h"

namespace {

// The probe with each of its mebibyte of marker words made a teq.
std::string ProbeFullOfForbiddenWords() {
  auto bytes = std::get<std::vector<std::uint8_t>>(host::ReadFileBytes(PROBE_PRX));
  const std::uint8_t marker[] = {0x78, 0x56, 0x00, 0x24};
  const std::uint8_t teq[] = {0x34, 0x00, 0x1F, 0x00};
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), marker, marker + 4)) != bytes.end();) {
    at = std::copy(teq, teq + 4, at);
  }
  const auto path = std::filesystem::temp_directory_path() / "hostile-bench-forbidden.prx";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

void LoadAMebibyteOfForbiddenWords(benchmark::State& state) {
  const std::string path = ProbeFullOfForbiddenWords();
  for (auto _ : state) {
    host::Machine machine;
    if (machine.LoadModule(path).module == nullptr) return state.SkipWithError("cannot load");
  }
  std::filesystem::remove(path);
}
BENCHMARK(LoadAMebibyteOfForbiddenWords)->Unit(benchmark::kMillisecond);

// The bytes the heap holds now, large blocks mapped on their own included.
std::size_t HeapInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// Frames of the probe from its third on, where it does what `scenario` says, on `stick` (made
// afresh when none is given). The heap the frames took since the load, and the trace's bytes a
// frame, are counted.
void ProbeFrames(benchmark::State& state, const char* scenario, std::filesystem::path stick = {}) {
  const bool own = stick.empty();
  if (own) stick = std::filesystem::temp_directory_path() / "hostile-bench-stick";
  std::filesystem::create_directories(stick);
  std::ofstream(stick / "probe.txt") << scenario;
  std::uint64_t traced = 0;
  {
    host::Machine machine;
    machine.InsertStick(stick);
    machine.SetInstructionLimit(UINT64_MAX);
    machine.trace().SetSink([&traced](const std::string& line) { traced += line.size() + 1; });
    if (machine.LoadModule(PROBE_PRX).module == nullptr) return state.SkipWithError("cannot load");
    const std::size_t heap = HeapInUse();
    for (int frame = 0; frame < 3; ++frame) machine.RunFrame();
    traced = 0;
    for (auto _ : state) machine.RunFrame();
    const std::size_t heapAfter = HeapInUse();
    state.counters["heap MB"] =
        static_cast<double>(heapAfter > heap ? heapAfter - heap : 0) / (1 << 20);
    state.counters["trace bytes/frame"] =
        static_cast<double>(traced) / static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(state.iterations());
  }
  std::filesystem::remove(stick / "probe.txt");
  if (own) std::filesystem::remove_all(stick);
}

// An endless loop, paused at each vertical blank, the frame's time spent.
void FrameWithAThreadThatNeverWaits(benchmark::State& state) { ProbeFrames(state, "loop"); }
BENCHMARK(FrameWithAThreadThatNeverWaits)->Unit(benchmark::kMillisecond);

// A primitive of 65,534 full-screen vertices: the engine draws a frame's budget of it each frame.
void FrameWithAHugePrimitive(benchmark::State& state) { ProbeFrames(state, "huge-primitive"); }
// Fewer frames than the primitive takes, so every one measured is busy.
BENCHMARK(FrameWithAHugePrimitive)->Unit(benchmark::kMillisecond)->Iterations(1000);

// A loop of calls that cost little: the host's own cost of a service call.
void FrameOfCheapCalls(benchmark::State& state) { ProbeFrames(state, "cheap-calls"); }
BENCHMARK(FrameOfCheapCalls)->Unit(benchmark::kMillisecond);

// Loops of one call each over 16 MiB: samples peeked, samples read by 200 threads, a stack made
// and deleted, the cache written back and invalidated, a dirty line a page written back.
void FrameOfHostileLoop(benchmark::State& state, const char* scenario) {
  ProbeFrames(state, scenario);
}
BENCHMARK_CAPTURE(FrameOfHostileLoop, peek_16_MiB, "peek-huge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameOfHostileLoop, read_16_MiB_200_threads, "read-huge")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameOfHostileLoop, stack_16_MiB, "stack-loop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameOfHostileLoop, invalidate_16_MiB, "cache-loop")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameOfHostileLoop, writeback_dirty_line_a_page, "writeback-loop")
    ->Unit(benchmark::kMillisecond);
// 60 folders the module makes, one in the other, then a status asked from the deepest.
BENCHMARK_CAPTURE(FrameOfHostileLoop, status_60_levels_deep, "nest")->Unit(benchmark::kMillisecond);
// Failing calls that carry a path of 1,023 bytes, traced.
BENCHMARK_CAPTURE(FrameOfHostileLoop, traced_long_paths, "long-paths")
    ->Unit(benchmark::kMillisecond);

// A stick of folders "d" one in the other, as deep as the host's paths allow.
std::filesystem::path DeepStick() {
  static const std::filesystem::path stick = [] {
    const auto root = std::filesystem::temp_directory_path() / "hostile-bench-deep";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const std::size_t levels = (4000 - root.native().size()) / 2;
    for (std::size_t level = 0; level < levels && folder >= 0; ++level) {
      ::mkdirat(folder, "d", 0755);
      const int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
      ::close(folder);
      folder = inner;
    }
    if (folder >= 0) ::close(folder);
    return root;
  }();
  return stick;
}

// The module changes to the deepest folder, then asks for a status there.
void FrameOfStatusAtTheBottom(benchmark::State& state) {
  ProbeFrames(state, "descend", DeepStick());
}
BENCHMARK(FrameOfStatusAtTheBottom)->Unit(benchmark::kMillisecond);

// A stick whose folder "big" holds FAT's most entries, 65,536 files of 255-byte names.
std::filesystem::path BigFolderStick() {
  static const std::filesystem::path stick = [] {
    const auto root = std::filesystem::temp_directory_path() / "hostile-bench-big";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "big");
    const int folder = ::open((root / "big").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 65536 && folder >= 0; ++i) {
      const std::string number = std::to_string(i);
      const std::string name = std::string(255 - number.size(), 'n') + number;
      ::close(::openat(folder, name.c_str(), O_WRONLY | O_CREAT, 0644));
    }
    if (folder >= 0) ::close(folder);
    return root;
  }();
  return stick;
}

// Loops over the big folder: opened and closed, listed whole, a folder made and removed in it,
// and 64 listings of it opened and never closed.
void FrameInABigFolder(benchmark::State& state, const char* scenario) {
  ProbeFrames(state, scenario, BigFolderStick());
}
BENCHMARK_CAPTURE(FrameInABigFolder, open_and_close, "dopen-big")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameInABigFolder, list, "dread-big")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameInABigFolder, make_and_remove, "mkdir-big")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameInABigFolder, hold_64_listings, "dopen-hold")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Names whose every level is a template of two of the one before: each doubles what it
// demangles to.
void DemangleAModuleOfDoublingNames(benchmark::State& state) {
  std::string name = "_Z1fIJ1AIiE";
  for (int level = 0; level < 4; ++level) {
    const std::string previous = level == 0 ? "S_" : "S" + std::to_string(level - 1) + "_";
    name += "1BI" + previous + previous + "E";
  }
  name += "EEvv";
  for (auto _ : state) {
    std::uint64_t budget = host::kMostDemangleWorkPerModule;
    for (int i = 0; i < 65536; ++i) benchmark::DoNotOptimize(host::ShortFunctionName(name, budget));
  }
}
BENCHMARK(DemangleAModuleOfDoublingNames)->Unit(benchmark::kMillisecond);

// --boot-from reading a list of two million blank lines.
void ReadAListOfTwoMillionBlankLines(benchmark::State& state) {
  const std::string list(2'000'000, '\n');
  for (auto _ : state) benchmark::DoNotOptimize(ReadPluginList(list));
}
BENCHMARK(ReadAListOfTwoMillionBlankLines)->Unit(benchmark::kMillisecond);

// --install-on enabling a module in a list of a million lines that name others.
void EnableAModuleInAListOfAMillionLines(benchmark::State& state) {
  std::string list;
  for (int i = 0; i < 1'000'000; ++i) list += "ms0:/seplugins/other.prx 1\n";
  for (auto _ : state) {
    std::string text = list;
    benchmark::DoNotOptimize(EnableInPluginList(text, "ms0:/seplugins/tolvaric.prx"));
  }
}
BENCHMARK(EnableAModuleInAListOfAMillionLines)->Unit(benchmark::kMillisecond);

// prx-packager's imports step naming an object's undefined symbols, one of them 40 levels deep.
void NameTheSymbolsOfAnObjectWithADeepName(benchmark::State& state) {
  const auto read = host::ReadFileBytes(HOSTILE_NAMES_OBJECT);
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read);
  if (bytes == nullptr) return state.SkipWithError("cannot read the object");
  for (auto _ : state) benchmark::DoNotOptimize(prx::WriteImportSource(*bytes));
}
BENCHMARK(NameTheSymbolsOfAnObjectWithADeepName)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* made : {"hostile-bench-deep", "hostile-bench-big"}) {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / made);
  }
  return 0;
}
