// The hex the GDB remote protocol writes numbers, bytes and registers in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::debugger {

// A big-endian hex number that names a 32-bit value: gdb may send an address sign-extended to
// 64 bits. Nothing for an empty text, a non-hex digit or a wider value.
std::optional<std::uint32_t> ParseHex32(std::string_view text);

// A thread id in a packet: hex, or -1 for "all threads". Nothing for anything else.
std::optional<int> ParseThreadId(std::string_view text);

// Two lowercase digits per byte.
std::string HexBytes(std::span<const std::uint8_t> bytes);
std::string HexText(std::string_view text);
// Nothing for an odd length or a non-hex digit.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

// A register as the target's memory holds it: little-endian, eight digits.
std::string HexRegister(std::uint32_t value);
std::optional<std::uint32_t> ParseHexRegister(std::string_view text);

}  // namespace host::debugger
