// Runs the registered benchmarks and prints how their times compare.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Each pair names a benchmark and the baseline it is measured against (or none, empty); after the
// usual table, one line per pair gives how many run per second and the ratio of their times per
// iteration. With --benchmark_repetitions the median of the repetitions is taken.
int RunBenchmarksWithRatios(int argc, char** argv,
                            const std::vector<std::pair<std::string, std::string>>& comparisons);
