// Runs the registered benchmarks and prints how their times compare.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Each pair names a benchmark and the baseline it is measured against (or none, empty); after the
// usual table, one line per pair gives how many run per second and the ratio of their times per
// iteration. With --benchmark_repetitions the median of the repetitions is taken.
// Every benchmark with an "instructions_per_frame" counter then gets a line with the share of a
// console frame (59.94 Hz) those instructions would take on the console's 222 MHz CPU, estimated
// at one instruction a cycle.
int RunBenchmarksWithRatios(int argc, char** argv,
                            const std::vector<std::pair<std::string, std::string>>& comparisons);
