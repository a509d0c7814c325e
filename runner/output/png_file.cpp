/*
 * Moves pictures between memory and PNG files through libpng. WritePng opens the output with
 * OpenOutputFile and passes the stream to WriteRows, which sets up libpng's low-level writer with
 * an error callback that long-jumps back and turns each row of packed colours into RGB bytes;
 * WritePng then closes the file and reports the first failure. ReadPng loads the whole file with
 * ReadFileBytes and gives the bytes to DecodePng, which uses libpng's simplified memory reader,
 * refuses images above kMaxPixels before allocating, and decodes to 8-bit RGB. Each failure comes
 * back as a message that starts with the path.
 */
#include "output/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_bytes.h"
#include "output/output_file.h"

namespace {
// Far above any screen: larger pictures would only be cropped.
constexpr std::uint64_t kMaxPixels = 16ull * 1024 * 1024;
}  // namespace

namespace {

// libpng reports errors by a long jump back here, so this function holds nothing that needs
// destroying; `error` receives the message.
void OnPngError(png_structp png, png_const_charp message) {
  // The error pointer is the 128-byte buffer WritePng passed through png_create_write_struct;
  // snprintf cuts longer messages to fit it.
  auto* error = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(error, 128, "%s", message);
  // png_longjmp does not return: control resumes at the setjmp in WriteRows with a nonzero value,
  // which destroys the structs and returns false.
  png_longjmp(png, 1);
}

// Warnings are dropped, so libpng prints nothing of its own and only errors fail the write.
void OnPngWarning(png_structp, png_const_charp) {}

// Screens are mostly runs of one colour repeated from row to row: the Up filter with run-length
// compression at the fastest level writes them in well under a millisecond, and small.
bool WriteRows(FILE* file, const host::Picture& picture, std::uint8_t* row, char* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  // If creating png failed, info stays null as well, so one check covers both allocations.
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error, 128, "out of memory");
    return false;
  }
  // Set once both structs exist and before any libpng call that can fail, so every later error
  // lands here with both structs to free; the file stays open for WritePng to close.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, host::kScreenWidth, host::kScreenHeight, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, 3 /* Z_RLE */);
  png_write_info(png, info);
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      // Colour is read with red in the low byte, then green, then blue: 0x00336699 writes the
      // bytes 0x99, 0x66, 0x33.
      const std::uint32_t colour = picture.At(x, y);
      row[3 * x] = static_cast<std::uint8_t>(colour);
      row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string WritePng(const std::string& path, const host::Picture& picture) {
  auto opened = OpenOutputFile(path);
  if (auto* reason = std::get_if<std::string>(&opened))
    return path + ": cannot write PNG: " + *reason;
  FILE* file = std::get<FILE*>(opened);
  // One screen row at three bytes a pixel, reused for every row of the picture.
  std::uint8_t row[host::kScreenWidth * 3];
  char error[128] = "";
  std::string message;
  if (!WriteRows(file, picture, row, error)) message = path + ": cannot write PNG: " + error;
  // The file is closed even after a failed write, and a close error is reported only when the rows
  // themselves were written, since buffered data may fail to reach the file only at this point.
  if (std::fclose(file) != 0 && message.empty()) {
    message = path + ": cannot write PNG: " + std::strerror(errno);
  }
  return message;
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
  // Widened to 64 bits before multiplying, so two large 32-bit dimensions cannot wrap; the check
  // runs before the buffer is sized, so a header claiming 65536 x 65536 is refused without
  // allocating.
  if (std::uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return path + ": picture too large";
  }
  // Asking for PNG_FORMAT_RGB makes libpng convert other colour types to three 8-bit bytes a
  // pixel, so PNG_IMAGE_SIZE is width * height * 3.
  image.format = PNG_FORMAT_RGB;
  RgbImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  // A stride of 0 packs the rows tightly, which is the layout RgbImage's rgb field describes.
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    return path + ": cannot decode PNG: " + message;
  }
  return result;
}
