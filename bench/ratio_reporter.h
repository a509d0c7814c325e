// Runs the registered benchmarks and prints how their times compare.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Each pair names a benchmark and the baseline it is measured against; after the usual table,
// one line per pair gives the ratio of their times per iteration, and frames per second where the
// benchmark is a frame.
int RunBenchmarksWithRatios(int argc, char** argv,
                            const std::vector<std::pair<std::string, std::string>>& comparisons);
