// Little-endian reads from a byte range, each checked against its end: a read that does not fit
// gives nothing instead of touching memory past the range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace host {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t size() const { return bytes_.size(); }

  // Whether [offset, offset + length) lies inside the range; never overflows.
  bool Contains(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  std::optional<std::uint8_t> U8(std::uint64_t offset) const {
    return Unsigned<std::uint8_t>(offset);
  }
  std::optional<std::uint16_t> U16(std::uint64_t offset) const {
    return Unsigned<std::uint16_t>(offset);
  }
  std::optional<std::uint32_t> U32(std::uint64_t offset) const {
    return Unsigned<std::uint32_t>(offset);
  }

  // The bytes of [offset, offset + length), or nothing when they do not all lie inside.
  std::optional<std::span<const std::uint8_t>> Slice(std::uint64_t offset,
                                                     std::uint64_t length) const {
    if (!Contains(offset, length)) return std::nullopt;
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

  // The NUL-terminated string at `offset`, or nothing when no NUL follows it inside the range.
  std::optional<std::string> String(std::uint64_t offset) const {
    for (std::uint64_t at = offset; at < bytes_.size(); ++at) {
      if (bytes_[at] == 0) {
        return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    return std::nullopt;
  }

 private:
  template <typename Value>
  std::optional<Value> Unsigned(std::uint64_t offset) const {
    if (!Contains(offset, sizeof(Value))) return std::nullopt;
    std::uint32_t assembled = 0;
    for (std::size_t i = 0; i < sizeof(Value); ++i) {
      assembled |= std::uint32_t{bytes_[offset + i]} << (8 * i);
    }
    return static_cast<Value>(assembled);
  }

  std::span<const std::uint8_t> bytes_;
};

}  // namespace host
