// Builds a little-endian file front to back.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace prx {

class ByteWriter {
 public:
  std::uint64_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  void U16(std::uint16_t value) { Unsigned(value, 2); }
  void U32(std::uint32_t value) { Unsigned(value, 4); }
  void Bytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void Text(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  // Zero bytes up to `offset`, which the layout has placed at or after the end.
  void PadTo(std::uint64_t offset) { bytes_.resize(offset, 0); }

 private:
  void Unsigned(std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace prx
