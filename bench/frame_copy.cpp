/*
 * Copies a 557,056-byte frame (512 x 272 x 4) each iteration; DoNotOptimize and ClobberMemory keep
 * the copy from being dropped.
 */
#include "frame_copy.h"

#include <cstdint>
#include <cstring>
#include <vector>

void CopyFramePixels(benchmark::State& state) {
  std::vector<std::uint8_t> from(512 * 272 * 4, 1);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
