// The MIPS core on a page of hand-assembled code: the encodings the tests write, and a fixture
// that puts words in user RAM, binds stubs and runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "cpu/mips_core.h"
#include "memory/guest_memory.h"

namespace core_test {

using host::CoreStop;
using host::MipsCore;

constexpr std::uint32_t kNop = 0;
constexpr std::uint32_t kJumpRegisterRa = 0x03E00008;

inline std::uint32_t Jal(std::uint32_t target) { return 0x0C000000 | ((target >> 2) & 0x03FFFFFF); }
inline std::uint32_t J(std::uint32_t target) { return 0x08000000 | ((target >> 2) & 0x03FFFFFF); }
// addiu rt, rs, immediate
inline std::uint32_t Addiu(int rt, int rs, std::int16_t immediate) {
  return 0x24000000 | (rs << 21) | (rt << 16) | static_cast<std::uint16_t>(immediate);
}
inline std::uint32_t Lui(int rt, std::uint16_t immediate) {
  return 0x3C000000 | (rt << 16) | immediate;
}
inline std::uint32_t Lw(int rt, int base, std::int16_t offset) {
  return 0x8C000000 | (base << 21) | (rt << 16) | static_cast<std::uint16_t>(offset);
}
inline std::uint32_t Sw(int rt, int base, std::int16_t offset) {
  return 0xAC000000 | (base << 21) | (rt << 16) | static_cast<std::uint16_t>(offset);
}
inline std::uint32_t Jr(int rs) { return 0x00000008 | (rs << 21); }
// jalr ra, rs
inline std::uint32_t Jalr(int rs) { return 0x0000F809 | (rs << 21); }
inline std::uint32_t Ori(int rt, int rs, std::uint16_t immediate) {
  return 0x34000000 | (rs << 21) | (rt << 16) | immediate;
}
// bne rs, zero, back to `instructions` words before the delay slot
inline std::uint32_t BranchBackIfNotZero(int rs, std::int16_t words) {
  return 0x14000000 | (rs << 21) | static_cast<std::uint16_t>(words);
}

constexpr int kS0 = 16;
constexpr int kT0 = 8;
constexpr int kT1 = 9;
constexpr int kT2 = 10;
constexpr int kT3 = 11;

// Stops the run at every system call, so a test sees each one.
struct StopAtEveryCall final : host::SystemCallHandler {
  bool Handle(std::uint32_t) override { return false; }
};

class MipsCoreTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kCode = host::kFirstModuleAddress;

  MipsCoreTest() { core.SetExecutable(kCode, 0x1000, true); }

  void Put(std::initializer_list<std::uint32_t> words, std::uint32_t at = kCode) {
    std::uint32_t offset = 0;
    for (std::uint32_t word : words) {
      std::memcpy(memory.UserRam() + (at - host::kUserRamAddress) + offset, &word, 4);
      offset += 4;
    }
    core.ForgetCode(at, offset);
    core.SetPc(at);
  }

  CoreStop Run(std::uint64_t limit) { return core.Run(limit, stopAtEveryCall); }

  // An import stub for service `number`, bound as the console's loader binds it, at the end of
  // the code's page.
  std::uint32_t Stub(std::uint32_t number) {
    const std::uint32_t at = kStubs + number * 8;
    const std::uint32_t pc = core.Pc();
    Put({kJumpRegisterRa, 0x0000000C | number << 6}, at);
    core.SetPc(pc);
    const host::ImportStub stub[] = {{at, number}};
    core.AddImportStubs(stub);
    return at;
  }
  static constexpr std::uint32_t kStubs = kCode + 0x800;

  host::GuestMemory memory;
  MipsCore core{memory};
  StopAtEveryCall stopAtEveryCall;
};

}  // namespace core_test
