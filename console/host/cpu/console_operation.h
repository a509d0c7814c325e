// The console's own non-vector instructions, computed as the console's CPU does, for the core to
// run where a generic MIPS32 core would refuse them.
#pragma once

#include <cstdint>
#include <optional>

#include "cpu/forbidden_instruction.h"

namespace host {

struct ConsoleOperands {
  std::uint32_t rs;
  std::uint32_t rt;
  std::uint64_t hiLo;  // HI in the high half
};

struct ConsoleResult {
  std::optional<std::uint32_t> rd;  // nothing for the operations that write HI and LO only
  std::uint64_t hiLo;
};

ConsoleResult Compute(ConsoleOperation operation, const ConsoleOperands& operands);

}  // namespace host
