// The one decoder of a console module's instruction words, for the packager and the loader: what
// the console's CPU lacks (traps, 64-bit, double precision, the MIPS32 additions), what only the
// system may run (coprocessor 0, cache), its vector unit, and its own instructions that a generic
// MIPS32 core lacks, which the host runs itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct ForbiddenInstruction {
  enum class Why { kLacks, kPrivileged, kUnsure, kVectorUnit };

  std::string mnemonic;  // as the GNU disassembler names it: "teq", "mfc0", "add.d"
  Why why;
};

// The forbidden instruction a code word encodes, or nothing when the CPU runs it in user mode.
std::optional<ForbiddenInstruction> FindForbidden(std::uint32_t word);

// Why a forbidden instruction is: "an instruction the console's CPU lacks", ...
std::string_view Explain(ForbiddenInstruction::Why why);

// The same as a fault names it: "instruction the console's CPU lacks: teq".
std::string FaultReason(const ForbiddenInstruction& instruction);

// The console's own instructions in encodings a generic MIPS32 core refuses or reads otherwise.
enum class ConsoleOperation { kClz, kClo, kMadd, kMaddu, kMsub, kMsubu, kMax, kMin, kBitrev };

// The console's own instruction a word encodes, in exactly its known form.
std::optional<ConsoleOperation> FindConsoleOperation(std::uint32_t word);

// The name of a console operation: "clz".
const char* NameOf(ConsoleOperation operation);

// Whether the word is a branch or jump, so the word after it runs in its delay slot.
bool HasDelaySlot(std::uint32_t word);

// Whether the core must watch the word where it stands: it is forbidden, or the host runs it.
inline bool WatchedOnTheHost(std::uint32_t word) {
  return FindForbidden(word) || FindConsoleOperation(word);
}

}  // namespace host
