// Jumps through a register, jr and jalr: the only jumps whose target can be unaligned or in the
// kernel's segments, since a jump's or a branch's own bits never lead there from user code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct JumpRegister {
  const char* mnemonic;
  int target;  // the register that holds the target
};

std::optional<JumpRegister> JumpRegisterOf(std::uint32_t word);

// "t1" for register 9: its name in the calling convention.
const char* RegisterName(int reg);

// Why no user code runs at `address` ("an unaligned address"), or empty when it may.
std::string WhyNoUserCodeAt(std::uint32_t address);

}  // namespace host
