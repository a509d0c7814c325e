// GIF files: shown everywhere, with at most 256 colours a frame and delays in hundredths of a
// second. Frames after the first store only what changed.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "animation_writer.h"

std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenGif(const std::string& path);
