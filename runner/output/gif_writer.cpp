#include "output/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Players show shorter delays as a tenth of a second.
constexpr int kShortestDelay = 2;
constexpr int kLongestDelay = 0xFFFF;
constexpr int kMostColours = 256;

// When a frame `frames` console frames after the first starts, in whole hundredths of a second.
long long HundredthsAfterFirst(long long frames) {
  return (frames * host::kFrameTimeNumerator * 100 + host::kFrameTimeDenominator / 2) /
         host::kFrameTimeDenominator;
}

class GifWriter : public AnimationWriter {
 public:
  GifWriter(std::string path, std::FILE* file) : AnimationWriter(std::move(path), file) {}
  ~GifWriter() override {
    int ignored = 0;
    if (gif_ != nullptr) EGifCloseFile(gif_, &ignored);
  }

  // Writes everything before the first frame; returns the failure, or empty.
  std::string Start();

  std::string LeftOutReason() const override {
    return "a GIF's delays are whole hundredths of a second and players stretch those under 2, "
           "so frames closer together were left out; an .apng keeps every frame";
  }

 private:
  void WriteBefore(int frame) override;
  void WriteEnd(std::vector<std::string>& notes) override;
  static int Output(GifFileType* gif, const GifByteType* bytes, int size);
  // Writes the waiting frame, to show for `delay` hundredths of a second.
  void WriteWaiting(long long delay);
  // Gives each pixel of the area its colour's index; false when there are too many colours.
  bool IndexExactly(ScreenArea area);
  void IndexRounded(ScreenArea area);
  // Records the failure of a giflib call.
  void Check(int result);

  GifFileType* gif_ = nullptr;
  std::optional<int> firstFrame_;
  long long waitingStart_ = 0;
  int framesRounded_ = 0;
  std::vector<GifByteType> indices_;
  std::array<GifColorType, kMostColours> palette_{};
  int paletteSize_ = 0;
  std::vector<GifByteType> red_, green_, blue_;
};

std::string GifWriter::Start() {
  int error = 0;
  gif_ = EGifOpen(this, Output, &error);
  if (gif_ == nullptr) return path() + ": cannot write: " + GifErrorString(error);
  EGifSetGifVersion(gif_, true);
  Check(EGifPutScreenDesc(gif_, host::kScreenWidth, host::kScreenHeight, 8, 0, nullptr));
  // Loop forever.
  const GifByteType loop[] = {1, 0, 0};
  Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
  Check(EGifPutExtensionBlock(gif_, sizeof loop, loop));
  Check(EGifPutExtensionTrailer(gif_));
  return failure();
}

void GifWriter::WriteBefore(int frame) {
  if (!firstFrame_) firstFrame_ = frame;
  const long long start = HundredthsAfterFirst(static_cast<long long>(frame) - *firstFrame_);
  // A waiting frame that would show too briefly gives its place to this one: the animation keeps
  // its length and its last picture.
  if (waitingFrame() && start - waitingStart_ >= kShortestDelay) {
    WriteWaiting(start - waitingStart_);
    waitingStart_ = start;
  }
}

void GifWriter::WriteEnd(std::vector<std::string>& notes) {
  // The last frame's 1/59.94 s rounds to the shortest delay players keep.
  WriteWaiting(kShortestDelay);
  int error = 0;
  if (EGifCloseFile(gif_, &error) == GIF_ERROR) {
    Fail(std::string("cannot write: ") + GifErrorString(error));
  }
  gif_ = nullptr;
  if (framesRounded_ > 0) {
    notes.push_back(path() + ": " + std::to_string(framesRounded_) + " of " +
                    std::to_string(framesWritten()) +
                    " frames had more than 256 colours and show rounded colours; an .apng "
                    "keeps every pixel");
  }
}

int GifWriter::Output(GifFileType* gif, const GifByteType* bytes, int size) {
  auto* writer = static_cast<GifWriter*>(gif->UserData);
  writer->Write(bytes, static_cast<std::size_t>(size));
  return writer->failed() ? 0 : size;
}

void GifWriter::WriteWaiting(long long delay) {
  const ScreenArea area = AreaToWrite();
  indices_.resize(static_cast<std::size_t>(area.width) * area.height);
  if (!IndexExactly(area)) {
    IndexRounded(area);
    ++framesRounded_;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = static_cast<int>(std::min<long long>(delay, kLongestDelay));
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));
  // Palettes come in powers of two.
  int bits = 1;
  while ((1 << bits) < paletteSize_) ++bits;
  ColorMapObject palette{1 << bits, bits, false, palette_.data()};
  Check(EGifPutImageDesc(gif_, area.x, area.y, area.width, area.height, false, &palette));
  for (int row = 0; row < area.height && !failed(); ++row) {
    Check(EGifPutLine(gif_, &indices_[static_cast<std::size_t>(row) * area.width], area.width));
  }
  Written();
}

bool GifWriter::IndexExactly(ScreenArea area) {
  // Open addressing, a quarter full at most, on a multiplicative hash's top bits.
  constexpr int kSlotBits = 10;
  constexpr std::uint32_t kSlots = 1u << kSlotBits;
  static_assert(kSlots >= 4 * kMostColours);
  constexpr std::uint32_t kFree = 0xFFFFFFFF;  // pictures have no alpha byte
  std::array<std::uint32_t, kSlots> colours;
  std::array<GifByteType, kSlots> indices;
  colours.fill(kFree);
  paletteSize_ = 0;
  GifByteType* out = indices_.data();
  std::uint32_t lastColour = kFree;
  GifByteType lastIndex = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::uint32_t colour = waiting().At(x, y);
      if (colour != lastColour) {
        std::uint32_t slot = (colour * 0x9E3779B1u) >> (32 - kSlotBits);
        while (colours[slot] != colour && colours[slot] != kFree) slot = (slot + 1) % kSlots;
        if (colours[slot] == kFree) {
          if (paletteSize_ == kMostColours) return false;
          colours[slot] = colour;
          indices[slot] = static_cast<GifByteType>(paletteSize_);
          palette_[paletteSize_++] = {static_cast<GifByteType>(colour),
                                      static_cast<GifByteType>(colour >> 8),
                                      static_cast<GifByteType>(colour >> 16)};
        }
        lastColour = colour;
        lastIndex = indices[slot];
      }
      *out++ = lastIndex;
    }
  }
  return true;
}

void GifWriter::IndexRounded(ScreenArea area) {
  const std::size_t size = static_cast<std::size_t>(area.width) * area.height;
  red_.resize(size);
  green_.resize(size);
  blue_.resize(size);
  std::size_t i = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x, ++i) {
      const std::uint32_t colour = waiting().At(x, y);
      red_[i] = static_cast<GifByteType>(colour);
      green_[i] = static_cast<GifByteType>(colour >> 8);
      blue_[i] = static_cast<GifByteType>(colour >> 16);
    }
  }
  paletteSize_ = kMostColours;
  if (GifQuantizeBuffer(area.width, area.height, &paletteSize_, red_.data(), green_.data(),
                        blue_.data(), indices_.data(), palette_.data()) == GIF_ERROR) {
    Fail("out of memory rounding a frame's colours");
  }
}

void GifWriter::Check(int result) {
  // A failed write has already said why; giflib would only say that writing failed.
  if (result == GIF_ERROR) Fail(std::string("cannot write: ") + GifErrorString(gif_->Error));
}

}  // namespace

std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenGif(const std::string& path,
                                                                    std::FILE* file) {
  auto writer = std::make_unique<GifWriter>(path, file);
  if (std::string failure = writer->Start(); !failure.empty()) return failure;
  return writer;
}
