/*
 * Computes the console's own instructions on plain register values. Compute takes rs, rt and
 * HI:LO. The single-register operations return rd and pass HI:LO through unchanged.
 * Multiply-accumulate returns only a new HI:LO.
 */
#include "cpu/console_operation.h"

#include <algorithm>
#include <bit>

namespace host {

namespace {

std::uint32_t ReverseBits(std::uint32_t value) {
  std::uint32_t reversed = 0;
  // Bit i moves to bit 31 - i, so 0x00000001 becomes 0x80000000.
  for (int bit = 0; bit < 32; ++bit) reversed |= ((value >> bit) & 1u) << (31 - bit);
  return reversed;
}

std::uint64_t SignedProduct(const ConsoleOperands& operands) {
  // Both operands are sign-extended to 64 bits before multiplying. The signed product
  // reinterpreted as unsigned makes the add or subtract wrap like a 64-bit register. For example,
  // rs 0xFFFFFFFF times rt 2 is -2, so madd lowers HI:LO by 2.
  return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(operands.rs)} *
                                    std::int64_t{static_cast<std::int32_t>(operands.rt)});
}

std::uint64_t UnsignedProduct(const ConsoleOperands& operands) {
  return std::uint64_t{operands.rs} * operands.rt;
}

}  // namespace

ConsoleResult Compute(ConsoleOperation operation, const ConsoleOperands& operands) {
  const auto rs = static_cast<std::int32_t>(operands.rs);
  const auto rt = static_cast<std::int32_t>(operands.rt);
  const auto value = [&](auto result) {
    return ConsoleResult{static_cast<std::uint32_t>(result), operands.hiLo};
  };
  // HI:LO wraps as a 64-bit register pair does.
  const auto hiLo = [](std::uint64_t result) { return ConsoleResult{std::nullopt, result}; };
  switch (operation) {
    case ConsoleOperation::kClz:
      // countl_zero of 0 is 32, and countl_one of 0xFFFFFFFF is 32.
      return value(std::countl_zero(operands.rs));
    case ConsoleOperation::kClo:
      return value(std::countl_one(operands.rs));
    case ConsoleOperation::kMax:
      // Compares as signed, so 0xFFFFFFFF counts as -1 and is less than 1.
      return value(std::max(rs, rt));
    case ConsoleOperation::kMin:
      return value(std::min(rs, rt));
    case ConsoleOperation::kBitrev:
      return value(ReverseBits(operands.rt));
    case ConsoleOperation::kMadd:
      return hiLo(operands.hiLo + SignedProduct(operands));
    case ConsoleOperation::kMaddu:
      return hiLo(operands.hiLo + UnsignedProduct(operands));
    case ConsoleOperation::kMsub:
      return hiLo(operands.hiLo - SignedProduct(operands));
    case ConsoleOperation::kMsubu:
      return hiLo(operands.hiLo - UnsignedProduct(operands));
  }
  // Reached only for a value outside the enumeration, which then gives rd 0.
  return value(0);
}

}  // namespace host
