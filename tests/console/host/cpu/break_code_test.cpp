// What the core says a `break` stopped a thread for, from the instruction's code.
#include "cpu/break_code.h"

#include <gtest/gtest.h>

namespace {

TEST(BreakCode, NamesTheDivisionChecksOfGccAndLeavesOtherCodesAsBreakpoints) {
  const struct {
    std::uint32_t word;
    const char* reason;
  } cases[] = {
      {0x0007000D, "division by zero (break 7)"},   // gcc -mdivide-breaks, as gas encodes it
      {0x000001CD, "division by zero (break 7)"},   // the code across the whole 20-bit field
      {0x0006000D, "division overflow (break 6)"},  // gcc's overflow check
      {0x0000000D, "breakpoint (break 0)"},        {0x0001000D, "breakpoint (break 1)"},
      {0x0007004D, "breakpoint (break 7169)"},  // both halves set (break 7,1): no division check
  };
  for (const auto& c : cases) EXPECT_EQ(host::BreakReason(c.word), c.reason) << std::hex << c.word;
}

}  // namespace
