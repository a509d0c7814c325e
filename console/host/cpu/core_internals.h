// What the core's source files share: the address map's constants and the core's errors.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/forbidden_instruction.h"

namespace host {

inline constexpr std::uint32_t kPageSize = 0x1000;
// From here up, the kernel's segments: no user access reaches them.
inline constexpr std::uint32_t kKernelSegments = 0x80000000;
inline constexpr std::uint32_t kUncachedOffset = 0x40000000;
inline constexpr std::uint32_t kSyscallOpcode = 0x0000000C;
inline constexpr std::uint32_t kJumpRegisterRa = 0x03E00008;

inline void Check(uc_err error, const char* what) {
  if (error != UC_ERR_OK) {
    throw std::runtime_error(std::string("MIPS core: ") + what + ": " + uc_strerror(error));
  }
}

inline std::uint32_t PageFloor(std::uint32_t address) { return address & ~(kPageSize - 1); }

// A stretch of watched addresses, first to last, that one hook of the core covers.
struct AddressRun {
  std::uint32_t first;
  std::uint32_t last;
};
// Ascending addresses in at most `most` runs, one per address when few, else split at the widest
// gaps between them: however many there are, they take a bounded number of the core's hooks.
std::vector<AddressRun> RunsAtWidestGaps(std::span<const std::uint32_t> addresses,
                                         std::size_t most);

// Why one of the console's own instructions faulted instead of running: the host runs them only
// where the loader found them, outside delay slots.
inline std::string NotRunHere(ConsoleOperation operation) {
  return std::string(NameOf(operation)) +
         " in a delay slot or in code written at run time: the host console does not run the "
         "console's own instructions there";
}

}  // namespace host
