// APNG files: lossless animations whose frames after the first store only what changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>

#include "output/animation_writer.h"

// Starts an APNG in `file`, just opened at `path`; the writer owns the file from then on.
std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenApng(const std::string& path,
                                                                     std::FILE* file);

// How long a frame shows: numerator / denominator seconds, as the file stores them.
struct ApngDelay {
  std::uint16_t numerator = 0;
  std::uint16_t denominator = 0;
};

// The delay of a frame shown for `frames` console frames (at least one): exact where 16 bits
// hold it, else rounded to the finest of milliseconds up to whole seconds that fits, and at most
// 65535 s.
ApngDelay DelayOfFrames(long long frames);
