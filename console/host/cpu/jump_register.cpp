/*
 * Decodes the register jumps jr and jalr, names registers in calling-convention order, and says
 * why an address cannot hold user code, with an empty answer when it can.
 */
#include "cpu/jump_register.h"

#include "cpu/core_internals.h"

namespace host {

std::optional<JumpRegister> JumpRegisterOf(std::uint32_t word) {
  constexpr std::uint32_t kSpecial = 0;
  // Only SPECIAL-opcode words qualify; the low six function bits then choose between jr and jalr.
  if (word >> 26 != kSpecial) return std::nullopt;
  const int rs = static_cast<int>((word >> 21) & 31);
  switch (word & 0x3F) {
    case 0x08:
      return JumpRegister{"jr", rs};
    case 0x09:
      return JumpRegister{"jalr", rs};
    default:
      return std::nullopt;
  }
}

const char* RegisterName(int reg) {
  static constexpr const char* kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                             "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                             "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                             "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
  // Masking keeps any int inside the table, so 41 yields "t1".
  return kNames[reg & 31];
}

std::string WhyNoUserCodeAt(std::uint32_t address) {
  // The kernel test comes first, so an address that is both kernel and unaligned is reported as
  // kernel.
  if (address >= kKernelSegments) return "a kernel address a user module may not reach";
  if (address % 4 != 0) return "an unaligned address";
  return {};
}

}  // namespace host
