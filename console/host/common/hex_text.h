// Numbers written the way messages and listings show addresses, offsets and NIDs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// "0x1f0": an offset, size or address in a message.
inline std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// "0x984C27E7": a full word, as NIDs and addresses are listed.
inline std::string HexWord(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace host
