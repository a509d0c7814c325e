// What a `break` instruction's code says: gcc's division checks (-mdivide-breaks) break with 7
// after a division by zero and 6 after one that overflows.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The code of a `break` word, from its bits 6 to 25. The GNU assembler puts a lone code in the
// upper ten of them (`break 7` is 0x0007000D); a code written across all twenty is taken as is.
inline std::uint32_t BreakCode(std::uint32_t word) {
  const std::uint32_t field = (word >> 6) & 0xFFFFF;
  return (field & 0x3FF) == 0 ? field >> 10 : field;
}

inline std::string BreakReason(std::uint32_t word) {
  switch (BreakCode(word)) {
    case 7:
      return "division by zero (break 7)";
    case 6:
      return "division overflow (break 6)";
    default:
      return "breakpoint (break " + std::to_string(BreakCode(word)) + ")";
  }
}

}  // namespace host
