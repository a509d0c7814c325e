// PNG files of pictures: frame captures out, foreground pictures in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/picture.h"

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, rows top to bottom
};

// Writes a 480 x 272 RGB PNG; returns an error message, empty on success.
std::string WritePng(const std::string& path, const host::Picture& picture);
std::variant<RgbImage, std::string> ReadPng(const std::string& path);
// A PNG's bytes decoded; messages name `path`.
std::variant<RgbImage, std::string> DecodePng(std::span<const std::uint8_t> bytes,
                                              const std::string& path);
