/*
 * Moves pictures between PNG files and memory through libpng's simplified API. WritePng turns a
 * screen picture's 0x00BBGGRR words into packed RGB bytes and writes them at screen size. ReadPng
 * reads a file's bytes and hands them to DecodePng, which checks the size before it decodes into
 * 8-bit RGB. Each failure comes back as a message that names the path.
 */
#include "png_file.h"

#include <png.h>

#include "file_bytes.h"

namespace {
// Far above any screen: larger pictures would only be cropped.
constexpr std::uint64_t kMaxPixels = 16ull * 1024 * 1024;
}  // namespace

std::string WritePng(const std::string& path, const host::Picture& picture) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  // Low byte first: 0x00332211 becomes the bytes 0x11, 0x22, 0x33, which are red, green and blue.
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
  // A row stride of 0 lets libpng take each row as width times three bytes.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    return path + ": cannot write PNG: " + message;
  }
  return {};
}

std::variant<RgbImage, std::string> ReadPng(const std::string& path) {
  auto read = host::ReadFileBytes(path);
  if (auto* message = std::get_if<std::string>(&read)) return path + ": " + *message;
  return DecodePng(std::get<std::vector<std::uint8_t>>(read), path);
}

std::variant<RgbImage, std::string> DecodePng(std::span<const std::uint8_t> bytes,
                                              const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    const std::string message = image.message;
    png_image_free(&image);
    return path + ": not a readable PNG: " + message;
  }
  // Checked before any buffer is sized, in 64 bits so the product cannot wrap: 5000 by 4000 is
  // 20,000,000 pixels, which is past the 16,777,216 limit.
  if (std::uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return path + ": picture too large";
  }
  // Set before PNG_IMAGE_SIZE, which sizes the buffer from the format, so every input decodes to
  // three bytes a pixel.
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
