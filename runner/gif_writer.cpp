#include "gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
  GifWriter(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}
  ~GifWriter() override {
    int ignored = 0;
    if (gif_ != nullptr) EGifCloseFile(gif_, &ignored);
    if (file_ == nullptr) return;
    // Never finished: a run that failed leaves no half-written animation behind.
    std::fclose(file_);
    std::remove(path_.c_str());
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Writes everything before the first frame; returns the failure, or empty.
  std::string Start();
  std::string Add(int frame, const host::Picture& picture) override;
  std::string Finish(std::vector<std::string>& notes) override;

 private:
  static int Output(GifFileType* gif, const GifByteType* bytes, int size);
  // Writes the waiting frame, to show for `delay` hundredths of a second.
  void WritePending(long long delay);
  // Gives each pixel of the area its colour's index; false when there are too many colours.
  bool IndexExactly(ScreenArea area);
  void IndexRounded(ScreenArea area);
  // Records the failure of a giflib call.
  void Check(int result);
  void Fail(int gifError);

  std::string path_;
  std::FILE* file_;
  GifFileType* gif_ = nullptr;
  int writeError_ = 0;
  // The picture of the last frame written, which changes are found against.
  host::Picture shown_;
  host::Picture pending_;
  std::optional<int> firstFrame_;
  std::optional<int> lastFrame_;
  long long pendingStart_ = 0;
  bool finished_ = false;
  int framesAdded_ = 0;
  int framesWritten_ = 0;
  int framesRounded_ = 0;
  std::vector<GifByteType> indices_;
  std::array<GifColorType, kMostColours> palette_{};
  int paletteSize_ = 0;
  std::vector<GifByteType> red_, green_, blue_;
  std::string failure_;
};

std::string GifWriter::Start() {
  int error = 0;
  gif_ = EGifOpen(this, Output, &error);
  if (gif_ == nullptr) return path_ + ": cannot write: " + GifErrorString(error);
  EGifSetGifVersion(gif_, true);
  Check(EGifPutScreenDesc(gif_, host::kScreenWidth, host::kScreenHeight, 8, 0, nullptr));
  // Loop forever.
  const GifByteType loop[] = {1, 0, 0};
  Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
  Check(EGifPutExtensionBlock(gif_, sizeof loop, loop));
  Check(EGifPutExtensionTrailer(gif_));
  return failure_;
}

std::string GifWriter::Add(int frame, const host::Picture& picture) {
  if (std::string problem = FrameOrderProblem(path_, lastFrame_, frame, finished_);
      !problem.empty()) {
    return problem;
  }
  if (!failure_.empty()) return failure_;
  if (!firstFrame_) firstFrame_ = frame;
  const long long start = HundredthsAfterFirst(static_cast<long long>(frame) - *firstFrame_);
  // A waiting frame that would show too briefly gives its place to this one: the animation keeps
  // its length and its last picture.
  if (lastFrame_ && start - pendingStart_ >= kShortestDelay) {
    WritePending(start - pendingStart_);
    pendingStart_ = start;
  }
  lastFrame_ = frame;
  pending_.pixels = picture.pixels;
  ++framesAdded_;
  return failure_;
}

std::string GifWriter::Finish(std::vector<std::string>& notes) {
  if (finished_) return path_ + ": the animation is already finished";
  finished_ = true;
  if (!lastFrame_ && failure_.empty()) failure_ = path_ + ": no frames to write";
  // The last frame's 1/59.94 s rounds to the shortest delay players keep.
  if (failure_.empty()) WritePending(kShortestDelay);
  int error = 0;
  // Closing writes the trailer without checking it, so a failed write is looked for too.
  if (EGifCloseFile(gif_, &error) == GIF_ERROR || writeError_ != 0) Fail(error);
  gif_ = nullptr;
  if (std::fclose(file_) != 0 && failure_.empty()) {
    failure_ = path_ + ": cannot write: " + std::strerror(errno);
  }
  file_ = nullptr;
  if (!failure_.empty()) {
    // A file that failed would only be a broken picture.
    std::remove(path_.c_str());
    return failure_;
  }
  if (framesRounded_ > 0) {
    notes.push_back(path_ + ": " + std::to_string(framesRounded_) + " of " +
                    std::to_string(framesWritten_) +
                    " frames had more than 256 colours and show rounded colours; an .apng "
                    "keeps every pixel");
  }
  if (framesWritten_ < framesAdded_) {
    notes.push_back(path_ + ": shows " + std::to_string(framesWritten_) + " of " +
                    std::to_string(framesAdded_) +
                    " frames: a GIF's delays are whole hundredths of a second and players "
                    "stretch those under 2, so frames closer together were left out; an .apng "
                    "keeps every frame");
  }
  return {};
}

int GifWriter::Output(GifFileType* gif, const GifByteType* bytes, int size) {
  auto* writer = static_cast<GifWriter*>(gif->UserData);
  const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(size), writer->file_);
  if (written != static_cast<std::size_t>(size) && writer->writeError_ == 0) {
    writer->writeError_ = errno;
  }
  return static_cast<int>(written);
}

void GifWriter::WritePending(long long delay) {
  // The first frame is the picture every viewer shows, so it covers the screen.
  const ScreenArea area = framesWritten_ == 0 ? ScreenArea{} : ChangedArea(shown_, pending_);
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
  for (int row = 0; row < area.height && failure_.empty(); ++row) {
    Check(EGifPutLine(gif_, &indices_[static_cast<std::size_t>(row) * area.width], area.width));
  }
  ++framesWritten_;
  std::swap(shown_, pending_);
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
      const std::uint32_t colour = pending_.At(x, y);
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
      const std::uint32_t colour = pending_.At(x, y);
      red_[i] = static_cast<GifByteType>(colour);
      green_[i] = static_cast<GifByteType>(colour >> 8);
      blue_[i] = static_cast<GifByteType>(colour >> 16);
    }
  }
  paletteSize_ = kMostColours;
  if (GifQuantizeBuffer(area.width, area.height, &paletteSize_, red_.data(), green_.data(),
                        blue_.data(), indices_.data(), palette_.data()) == GIF_ERROR &&
      failure_.empty()) {
    failure_ = path_ + ": out of memory rounding a frame's colours";
  }
}

void GifWriter::Check(int result) {
  if (result == GIF_ERROR) Fail(gif_->Error);
}

void GifWriter::Fail(int gifError) {
  if (!failure_.empty()) return;
  failure_ = path_ + ": cannot write: " +
             (writeError_ != 0 ? std::strerror(writeError_) : GifErrorString(gifError));
}

}  // namespace

std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenGif(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path + ": cannot create: " + std::strerror(errno);
  auto writer = std::make_unique<GifWriter>(path, file);
  if (std::string failure = writer->Start(); !failure.empty()) return failure;
  return writer;
}
