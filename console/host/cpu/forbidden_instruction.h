// Instruction words a user module must not hold: what the console's CPU lacks (traps, 64-bit
// instructions, double precision), and what only the system may run (coprocessor 0, cache).
// The packager refuses modules holding them; the loader can look for them in code it loads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct ForbiddenInstruction {
  enum class Why { kLacks, kPrivileged };

  const char* mnemonic;  // as the GNU disassembler names it: "teq", "mfc0", "add.d"
  Why why;
};

// The forbidden instruction a code word encodes, or nothing when the CPU runs it in user mode.
std::optional<ForbiddenInstruction> FindForbidden(std::uint32_t word);

// Why a forbidden instruction is: "an instruction the console's CPU lacks", ...
std::string_view Explain(ForbiddenInstruction::Why why);

// The same as a fault names it: "instruction the console's CPU lacks: teq".
std::string FaultReason(const ForbiddenInstruction& instruction);

}  // namespace host
