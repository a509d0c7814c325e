// GIF files: shown everywhere, with at most 256 colours a frame and delays in hundredths of a
// second. Frames after the first store only what changed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <variant>

#include "output/animation_writer.h"

// Starts a GIF in `file`, just opened at `path`; the writer owns the file from then on.
std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenGif(const std::string& path,
                                                                    std::FILE* file);
