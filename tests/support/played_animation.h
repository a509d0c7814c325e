// Animations played back by a real decoder, ffmpeg, frame by frame.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/picture.h"

inline constexpr const char* kPlayersMissing =
    "ffmpeg and ffprobe play back the animations written here; scripts/install-deps installs them";

bool PlayersInstalled();

// An animation as ffmpeg plays it: each frame's picture and start in seconds.
struct Played {
  std::vector<host::Picture> pictures;
  std::vector<double> starts;
};

// Plays `file` as `format` (apng, gif); a decoding error fails the calling test.
Played Play(const std::filesystem::path& file, const std::string& format);
