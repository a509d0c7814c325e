#include "output/apng_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The acTL chunk follows the signature and the 25 bytes of the IHDR chunk; its frame count is
// patched once known.
constexpr long kActlStart = 8 + 25;
constexpr std::uint8_t kFilterUp = 2;

class ApngWriter : public AnimationWriter {
 public:
  ApngWriter(std::string path, std::FILE* file) : AnimationWriter(std::move(path), file) {
    // The Up filter and deflate's fastest level: screens repeat rows and shapes, which its
    // matching finds; smaller and no slower than run-length alone on console screens.
    compressing_ = deflateInit2(&zlib_, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~ApngWriter() override {
    if (compressing_) deflateEnd(&zlib_);
  }
  bool compressing() const { return compressing_; }

  // Writes everything before the first frame; a failure shows at the next Add or Finish.
  void Start();

 private:
  void WriteBefore(int frame) override;
  void WriteEnd(std::vector<std::string>& notes) override;
  void BeginChunk(const char* type);
  void Put16(std::uint16_t value);
  void Put32(std::uint32_t value);
  void EndChunk();
  // Appends the area of the picture, filtered and compressed, to the open chunk.
  void PutPixels(const host::Picture& picture, ScreenArea area);
  // Writes the waiting frame, to show for `frames` console frames.
  void WriteWaiting(long long frames);

  z_stream zlib_{};
  bool compressing_ = false;
  std::uint32_t sequence_ = 0;
  std::vector<std::uint8_t> chunk_;
  std::vector<std::uint8_t> rows_;
};

void ApngWriter::Start() {
  Write(kSignature, sizeof kSignature);
  BeginChunk("IHDR");
  Put32(host::kScreenWidth);
  Put32(host::kScreenHeight);
  for (std::uint8_t byte : {8 /* bits a channel */, 2 /* RGB */, 0, 0, 0}) chunk_.push_back(byte);
  EndChunk();
  BeginChunk("acTL");
  Put32(0);  // frames: patched by WriteEnd
  Put32(0);  // plays: forever
  EndChunk();
}

void ApngWriter::WriteBefore(int frame) {
  if (waitingFrame()) WriteWaiting(static_cast<long long>(frame) - *waitingFrame());
}

void ApngWriter::WriteEnd(std::vector<std::string>&) {
  WriteWaiting(1);
  BeginChunk("IEND");
  EndChunk();
  if (std::fseek(file(), kActlStart, SEEK_SET) != 0) {
    Fail(std::string("cannot write: ") + std::strerror(errno));
  }
  BeginChunk("acTL");
  Put32(static_cast<std::uint32_t>(framesWritten()));
  Put32(0);
  EndChunk();
}

void ApngWriter::WriteWaiting(long long frames) {
  const ScreenArea area = AreaToWrite();
  const ApngDelay delay = DelayOfFrames(frames);
  BeginChunk("fcTL");
  Put32(sequence_++);
  Put32(area.width);
  Put32(area.height);
  Put32(area.x);
  Put32(area.y);
  Put16(delay.numerator);
  Put16(delay.denominator);
  chunk_.push_back(0);  // dispose: none, the next frame draws over this one
  chunk_.push_back(0);  // blend: source, the area is replaced
  EndChunk();
  if (framesWritten() == 0) {
    BeginChunk("IDAT");
  } else {
    BeginChunk("fdAT");
    Put32(sequence_++);
  }
  PutPixels(waiting(), area);
  EndChunk();
  Written();
}

void ApngWriter::PutPixels(const host::Picture& picture, ScreenArea area) {
  const std::size_t rowSize = 1 + 3 * static_cast<std::size_t>(area.width);
  rows_.resize(rowSize * area.height);
  std::uint8_t* out = rows_.data();
  for (int y = area.y; y < area.y + area.height; ++y) {
    *out++ = kFilterUp;
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::uint32_t colour = picture.At(x, y);
      const std::uint32_t above = y == area.y ? 0 : picture.At(x, y - 1);
      for (int shift : {0, 8, 16})
        *out++ = static_cast<std::uint8_t>((colour >> shift) - (above >> shift));
    }
  }
  const std::size_t start = chunk_.size();
  deflateReset(&zlib_);
  chunk_.resize(start + deflateBound(&zlib_, rows_.size()));
  zlib_.next_in = rows_.data();
  zlib_.avail_in = static_cast<uInt>(rows_.size());
  zlib_.next_out = chunk_.data() + start;
  zlib_.avail_out = static_cast<uInt>(chunk_.size() - start);
  if (deflate(&zlib_, Z_FINISH) != Z_STREAM_END) Fail("cannot compress a frame");
  chunk_.resize(chunk_.size() - zlib_.avail_out);
}

void ApngWriter::BeginChunk(const char* type) {
  chunk_.clear();
  Put32(0);  // length: set by EndChunk
  chunk_.insert(chunk_.end(), type, type + 4);
}

void ApngWriter::Put16(std::uint16_t value) {
  chunk_.push_back(static_cast<std::uint8_t>(value >> 8));
  chunk_.push_back(static_cast<std::uint8_t>(value));
}

void ApngWriter::Put32(std::uint32_t value) {
  Put16(static_cast<std::uint16_t>(value >> 16));
  Put16(static_cast<std::uint16_t>(value));
}

void ApngWriter::EndChunk() {
  const std::uint32_t length = static_cast<std::uint32_t>(chunk_.size() - 8);
  for (int i = 0; i < 4; ++i) chunk_[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  Put32(static_cast<std::uint32_t>(crc32(0, chunk_.data() + 4, length + 4)));
  Write(chunk_.data(), chunk_.size());
}

}  // namespace

std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenApng(const std::string& path,
                                                                     std::FILE* file) {
  auto writer = std::make_unique<ApngWriter>(path, file);
  if (!writer->compressing()) return path + ": cannot start compressing";
  writer->Start();
  return writer;
}

ApngDelay DelayOfFrames(long long frames) {
  constexpr long long kMost = 0xFFFF;
  const long long common = std::gcd(frames, host::kFrameTimeDenominator);
  if (host::kFrameTimeNumerator * frames / common <= kMost) {
    return {static_cast<std::uint16_t>(host::kFrameTimeNumerator * frames / common),
            static_cast<std::uint16_t>(host::kFrameTimeDenominator / common)};
  }
  for (long long denominator : {1000, 100, 10, 1}) {
    const long long numerator =
        (host::kFrameTimeNumerator * frames * denominator + host::kFrameTimeDenominator / 2) /
        host::kFrameTimeDenominator;
    if (numerator <= kMost) {
      return {static_cast<std::uint16_t>(numerator), static_cast<std::uint16_t>(denominator)};
    }
  }
  return {kMost, 1};
}
