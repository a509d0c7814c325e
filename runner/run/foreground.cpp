#include "run/foreground.h"

#include <algorithm>
#include <cstring>

#include "console/ge.h"

namespace {
constexpr int kLineWidth = 512;
}

ForegroundProgram::ForegroundProgram(const host::Picture& picture, host::PixelFormat format,
                                     int heldFrames)
    : format_(format), heldFrames_(heldFrames) {
  // The picture is converted to the frame buffer's format and line width once, the columns right
  // of the screen opaque black: each frame then copies the whole buffer in one go.
  const int bytes = host::BytesPerPixel(format_);
  lines_.resize(static_cast<std::size_t>(kLineWidth) * host::kScreenHeight * bytes);
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < kLineWidth; ++x) {
      const std::uint32_t opaque = (x < host::kScreenWidth ? picture.At(x, y) : 0) | 0xFF000000u;
      host::StorePixel(&lines_[(static_cast<std::size_t>(y) * kLineWidth + x) * bytes],
                       host::NarrowPixel(opaque, format_), format_);
    }
  }
}

void ForegroundProgram::Boot(host::Machine& machine) {
  machine.display() = {host::kVramAddress, kLineWidth, format_};
  for (int i = 0; i <= heldFrames_; ++i)
    lists_.push_back(std::make_unique<host::HostList>(machine));
  ids_.assign(lists_.size(), -1);
}

void ForegroundProgram::DrawFrame(host::Machine& machine) {
  // The game draws into memory itself; what a plug-in left dirty in the cache stays dirty.
  host::CachedMemory& memory = machine.memory().VramArea();
  const auto drawn = static_cast<std::uint32_t>(lines_.size());
  memory.BeforeMemoryWrite(0, drawn);
  std::memcpy(machine.memory().Vram(), lines_.data(), lines_.size());
  memory.AfterMemoryWrite(0, drawn);
  // The list held longest is let go: the engine reaches it, and what waits behind it, only now.
  const std::size_t oldest = (next_ + 1) % lists_.size();
  if (heldFrames_ > 0 && ids_[oldest] >= 0) lists_[oldest]->Release(ids_[oldest]);
  // A buffer the engine has not finished with is not written: the game waits for its engine.
  host::HostList& list = *lists_[next_];
  if (ids_[next_] >= 0) {
    const int state = machine.engine().State(ids_[next_]);  // negative: done long ago
    if (state != kGeListDone && state >= 0) return;
  }
  list.Clear();
  list.Add(ge::kFrameBufferPointer, 0);
  list.Add(ge::kFrameBufferWidth, kLineWidth);
  list.Add(ge::kPixelFormat, static_cast<std::uint32_t>(format_));
  list.Add(ge::kScissor1, 0);
  list.Add(ge::kScissor2, (host::kScreenWidth - 1) | ((host::kScreenHeight - 1) << 10));
  ids_[next_] = heldFrames_ > 0 ? list.SubmitHeld() : list.Submit();
  next_ = (next_ + 1) % lists_.size();
}

host::Picture TestPattern() {
  host::Picture picture;
  constexpr std::uint32_t kBars[] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00,
                                     0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
  const int barRows = host::kScreenHeight * 2 / 3;
  const int rampRows = (host::kScreenHeight - barRows) / 4;
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      if (y < barRows) {
        picture.At(x, y) = kBars[x * 8 / host::kScreenWidth];
        continue;
      }
      const auto level = static_cast<std::uint32_t>(x * 255 / (host::kScreenWidth - 1));
      const int ramp = std::min((y - barRows) / rampRows, 3);
      const std::uint32_t colours[] = {level * 0x010101u, level, level << 8, level << 16};
      picture.At(x, y) = colours[ramp];
    }
  }
  return picture;
}

host::Picture FitToScreen(const RgbImage& image) {
  host::Picture picture;
  const int offsetX = (host::kScreenWidth - image.width) / 2;
  const int offsetY = (host::kScreenHeight - image.height) / 2;
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      // Larger pictures keep their top-left corner; smaller ones sit in the middle.
      const int sourceX = image.width > host::kScreenWidth ? x : x - offsetX;
      const int sourceY = image.height > host::kScreenHeight ? y : y - offsetY;
      if (sourceX < 0 || sourceY < 0 || sourceX >= image.width || sourceY >= image.height) continue;
      const std::uint8_t* rgb =
          &image.rgb[(static_cast<std::size_t>(sourceY) * image.width + sourceX) * 3];
      picture.At(x, y) = rgb[0] | (rgb[1] << 8) | (static_cast<std::uint32_t>(rgb[2]) << 16);
    }
  }
  return picture;
}
