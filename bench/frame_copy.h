// The yardstick the frame benchmarks compare against: copying one frame buffer's pixels.
#pragma once

#include <benchmark/benchmark.h>

// One 512 x 272 x 4 memcpy per iteration; register it with BENCHMARK(CopyFramePixels).
void CopyFramePixels(benchmark::State& state);
