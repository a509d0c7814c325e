// The loads and stores of the console's CPU, by their instruction word: how wide, whether they
// store, and where, with the registers as they stand.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

struct MemoryAccess {
  std::uint32_t width;
  bool partial;  // lwl, lwr, swl, swr: part of the word at an address of any alignment
  bool store;
};

inline std::optional<MemoryAccess> MemoryAccessOf(std::uint32_t word) {
  switch (word >> 26) {
    case 0x20:  // lb
    case 0x24:  // lbu
      return MemoryAccess{1, false, false};
    case 0x28:  // sb
      return MemoryAccess{1, false, true};
    case 0x21:  // lh
    case 0x25:  // lhu
      return MemoryAccess{2, false, false};
    case 0x29:  // sh
      return MemoryAccess{2, false, true};
    case 0x23:  // lw
    case 0x31:  // lwc1
      return MemoryAccess{4, false, false};
    case 0x2B:  // sw
    case 0x39:  // swc1
      return MemoryAccess{4, false, true};
    case 0x22:  // lwl
    case 0x26:  // lwr
      return MemoryAccess{4, true, false};
    case 0x2A:  // swl
    case 0x2E:  // swr
      return MemoryAccess{4, true, true};
    default:
      return std::nullopt;
  }
}

// The address the access at `word` reaches, its base register's value given.
inline std::uint32_t AccessAddress(std::uint32_t word, std::uint32_t base) {
  return base + static_cast<std::uint32_t>(static_cast<std::int16_t>(word & 0xFFFF));
}

}  // namespace host
