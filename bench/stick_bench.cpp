// Opening a name that is not there in a folder of 10,000 files: the stick looks it up in the
// folder's index, not by scanning the folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/io.h"
#include "stick/stick.h"

namespace {

constexpr int kFiles = 10000;

void OpenAMissingNameInABigFolder(benchmark::State& state) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("stick-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "BIG");
  for (int i = 0; i < kFiles; ++i) std::ofstream(root / "BIG" / ("file" + std::to_string(i)));
  {
    host::Stick stick(root);
    for (auto _ : state) {
      benchmark::DoNotOptimize(stick.Open("ms0:/big/missing.ini", kIoReadOnly, nullptr));
    }
    state.counters["work units"] = static_cast<double>(stick.TakeWorkDone());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(OpenAMissingNameInABigFolder);

}  // namespace

BENCHMARK_MAIN();
