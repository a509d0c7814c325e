/*
 * Runs the benchmarks through a console reporter that also records each run's seconds per
 * iteration and its instructions_per_frame counter, then prints the requested comparisons and the
 * instruction shares. The reporter fills its maps as the library calls ReportRuns during
 * RunSpecifiedBenchmarks, so every lookup must come after that call returns.
 */
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

constexpr const char* kInstructionsPerFrame = "instructions_per_frame";
// The console's CPU clock over its display's frame rate: cycles in one frame.
constexpr double kConsoleCyclesPerFrame = 222e6 / 59.94;

// Seconds per iteration of each benchmark: the median of its repetitions when there are some,
// otherwise its one run.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      // Runs with no iterations are left out, so they get neither a time nor a ratio line.
      if (run.iterations <= 0) continue;
      // Per-iteration wall time in the run's unit, turned into seconds: 2.5 ms with a multiplier
      // of 1e3 gives 0.0025.
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto counter = run.counters.find(kInstructionsPerFrame);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = seconds;
        if (counter != run.counters.end()) instructions_[name] = counter->second;
      } else if (run.run_type == Run::RT_Iteration) {
        single_[name] = seconds;
        // try_emplace keeps any value already stored, so a repetition's count never replaces a
        // median's.
        if (counter != run.counters.end()) instructions_.try_emplace(name, counter->second);
      }
    }
    // Passed on so the usual table still prints.
    ConsoleReporter::ReportRuns(runs);
  }

  // Points into the reporter's maps and stays valid while the reporter lives; null when the
  // benchmark did not run.
  const double* Seconds(const std::string& name) const {
    if (auto median = medians_.find(name); median != medians_.end()) return &median->second;
    if (auto single = single_.find(name); single != single_.end()) return &single->second;
    return nullptr;
  }

  // Instructions per frame by benchmark: the median's where there are repetitions.
  const std::map<std::string, double>& Instructions() const { return instructions_; }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> single_;
  std::map<std::string, double> instructions_;
};

}  // namespace

int RunBenchmarksWithRatios(int argc, char** argv,
                            const std::vector<std::pair<std::string, std::string>>& comparisons) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [name, baseline] : comparisons) {
    const double* measured = reporter.Seconds(name);
    if (measured == nullptr) continue;
    if (baseline.empty()) {
      std::printf("%s: %.1f per second\n", name.c_str(), 1.0 / *measured);
      continue;
    }
    const double* base = reporter.Seconds(baseline);
    if (base == nullptr) continue;
    // For 2 ms against a 0.5 ms baseline this prints 500.0 per second and 4.00 times.
    std::printf("%s: %.1f per second, %.2f times %s\n", name.c_str(), 1.0 / *measured,
                *measured / *base, baseline.c_str());
  }
  for (const auto& [name, instructions] : reporter.Instructions()) {
    // A console frame is 222e6 / 59.94, about 3,703,704 cycles, so 370,370 instructions print as
    // 10.00%.
    std::printf(
        "%s: %.0f instructions per frame, %.2f%% of a 59.94 Hz frame on the console's 222 MHz "
        "CPU at one instruction a cycle\n",
        name.c_str(), instructions, 100.0 * instructions / kConsoleCyclesPerFrame);
  }
  return 0;
}
