// PNG pictures for the foreground: any bytes decode to a picture of the size they state, or are
// refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "output/png_file.h"
#include "run/foreground.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = DecodePng(std::span(data, size), "fuzz.png");
  if (std::holds_alternative<std::string>(decoded)) return 0;
  const RgbImage& image = std::get<RgbImage>(decoded);
  if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) std::abort();
  const host::Picture picture = FitToScreen(image);
  if (picture.pixels.size() != static_cast<std::size_t>(host::kScreenWidth) * host::kScreenHeight) {
    std::abort();
  }
  return 0;
}
