// What hostile input can cost the host: loading a mebibyte of forbidden words, a frame in which a
// thread that never waits spends a whole frame's time, a module's worth of names built to demangle
// huge, plug-in lists of millions of lines, and an object whose name would demangle to 2^40
// characters given to the packager.
#include <benchmark/benchmark.h>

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

// Frames of the probe from its third on, where it does what `scenario` says.
void ProbeFrames(benchmark::State& state, const char* scenario) {
  const auto stick = std::filesystem::temp_directory_path() / "hostile-bench-stick";
  std::filesystem::create_directories(stick);
  std::ofstream(stick / "probe.txt") << scenario;
  host::Machine machine;
  machine.InsertStick(stick);
  machine.SetInstructionLimit(UINT64_MAX);
  if (machine.LoadModule(PROBE_PRX).module == nullptr) return state.SkipWithError("cannot load");
  for (int frame = 0; frame < 3; ++frame) machine.RunFrame();
  for (auto _ : state) machine.RunFrame();
  std::filesystem::remove_all(stick);
}

// An endless loop, paused at each vertical blank, the frame's time spent.
void FrameWithAThreadThatNeverWaits(benchmark::State& state) { ProbeFrames(state, "loop"); }
BENCHMARK(FrameWithAThreadThatNeverWaits)->Unit(benchmark::kMillisecond);

// A primitive of 65,534 full-screen vertices: the engine draws a frame's budget of it each frame.
void FrameWithAHugePrimitive(benchmark::State& state) { ProbeFrames(state, "huge-primitive"); }
// Fewer frames than the primitive takes, so every one measured is busy.
BENCHMARK(FrameWithAHugePrimitive)->Unit(benchmark::kMillisecond)->Iterations(1000);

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

BENCHMARK_MAIN();
