/*
 * Decodes an animation with ffmpeg to raw RGB and asks ffprobe for each frame's start time,
 * reading both through Output's pipe so that a failing command fails the test. Play then cuts the
 * bytes into screen-sized pictures.
 */
#include "played_animation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// What a command prints; the test fails when the command does.
std::string Output(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string output;
  char buffer[65536];
  // Reads in 64 KiB chunks until fread returns 0, at end of output or on error.
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, read);
  }
  // pclose gives the command's exit status, so a decoder error fails here.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

}  // namespace

bool PlayersInstalled() {
  return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0;
}

Played Play(const std::filesystem::path& file, const std::string& format) {
  // Strict: a wrong CRC stops the decoder, and any error fails the command.
  const std::string input =
      " -v error -err_detect crccheck+explode -f " + format + " -i '" + file.string() + "'";
  const std::string rgb =
      Output("ffmpeg -xerror" + input + " -f rawvideo -pix_fmt rgb24 -fps_mode passthrough -");
  constexpr std::size_t kFrameBytes = 3 * host::kScreenWidth * host::kScreenHeight;
  EXPECT_EQ(rgb.size() % kFrameBytes, 0u);
  Played played;
  // A trailing partial frame is skipped; the size check above has already failed the test for it.
  for (std::size_t at = 0; at + kFrameBytes <= rgb.size(); at += kFrameBytes) {
    host::Picture& picture = played.pictures.emplace_back();
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      const auto byte = [&](int channel) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[at + 3 * i + channel]));
      };
      // Packs red into the low byte, then green, then blue, so bytes 0x12 0x34 0x56 give 0x563412.
      picture.pixels[i] = byte(0) | byte(1) << 8 | byte(2) << 16;
    }
  }
  std::istringstream starts(
      Output("ffprobe" + input + " -show_entries frame=pts_time -of csv=p=0"));
  // ffprobe prints one pts_time per line, and reading stops at the first that does not parse.
  for (double start; starts >> start;) played.starts.push_back(start);
  return played;
}
