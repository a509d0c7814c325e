#include "png_file.h"

#include <png.h>

namespace {
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;
}

std::string WritePng(const std::string& path, const host::Picture& picture) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (std::uint32_t colour : picture.pixels) {
    rgb.push_back(static_cast<std::uint8_t>(colour));
    rgb.push_back(static_cast<std::uint8_t>(colour >> 8));
    rgb.push_back(static_cast<std::uint8_t>(colour >> 16));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = host::kScreenWidth;
  image.height = host::kScreenHeight;
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    return path + ": cannot write PNG: " + message;
  }
  return {};
}

std::variant<RgbImage, std::string> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    const std::string message = image.message;
    png_image_free(&image);
    return path + ": not a readable PNG: " + message;
  }
  if (std::uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return path + ": picture too large";
  }
  image.format = PNG_FORMAT_RGB;
  RgbImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    return path + ": cannot decode PNG: " + message;
  }
  return result;
}
