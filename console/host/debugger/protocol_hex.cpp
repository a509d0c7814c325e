/*
 * Converts between gdb's hex text and numbers or bytes: 32-bit addresses, thread ids, byte
 * strings, and registers written as four bytes in little-endian order. Output uses lowercase
 * digits; parsing takes either case and returns nothing on any bad digit or odd length.
 */
#include "debugger/protocol_hex.h"

#include <limits>

namespace host::debugger {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint32_t> ParseHex32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  int significant = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // Leading zeros are not counted, so 16 significant digits bound the value to 64 bits while any
    // number of zeros may precede them.
    if (value != 0 || digit != 0) ++significant;
    if (significant > 16) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  const std::uint64_t high = value >> 32;
  // A 64-bit value whose upper half is all ones is taken as a sign-extended 32-bit one:
  // "ffffffff80000000" gives 0x80000000, while "100000000" is refused.
  const bool signExtended = high == 0xFFFFFFFFu && (value & 0x80000000u) != 0;
  if (high != 0 && !signExtended) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<int> ParseThreadId(std::string_view text) {
  // -1, gdb's "all threads", is handled apart; every other id must fit a non-negative int.
  if (text == "-1") return -1;
  const auto value = ParseHex32(text);
  if (!value || *value > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

std::string HexText(std::string_view text) {
  return HexBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string HexRegister(std::uint32_t value) {
  // The low byte goes first: 0x12345678 becomes "78563412".
  const std::uint8_t bytes[] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return HexBytes(bytes);
}

std::optional<std::uint32_t> ParseHexRegister(std::string_view text) {
  // Exactly eight digits are required, read back in the same little-endian order that HexRegister
  // writes.
  if (text.size() != 8) return std::nullopt;
  const auto bytes = ParseHexBytes(text);
  if (!bytes) return std::nullopt;
  return static_cast<std::uint32_t>((*bytes)[0]) | static_cast<std::uint32_t>((*bytes)[1]) << 8 |
         static_cast<std::uint32_t>((*bytes)[2]) << 16 |
         static_cast<std::uint32_t>((*bytes)[3]) << 24;
}

}  // namespace host::debugger
