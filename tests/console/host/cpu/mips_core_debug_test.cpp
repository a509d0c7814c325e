// The core under a debugger: breakpoints, single steps and watched data stop before the
// instruction, never between a branch and its delay slot; an interrupt stops a run; registers read
// and write in a debugger's order, live or saved.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "console/host/cpu/core_fixture.h"

namespace {

using namespace core_test;

// The index DebugRegister takes for the pc. General registers are indexed by their own number, as
// kT0 and 0 for r0 show below.
constexpr int kPcIndex = 37;

// Reads a word at a guest address inside user RAM straight from the host's bytes. const_cast is
// needed only because UserRam is reached through the non-const object.
std::uint32_t Ram(const host::GuestMemory& memory, std::uint32_t address) {
  std::uint32_t word;
  std::memcpy(&word,
              const_cast<host::GuestMemory&>(memory).UserRam() + (address - host::kUserRamAddress),
              4);
  return word;
}

// On a plain instruction the stop comes with one addiu done (t0 = 1), and the rest runs to 3 once
// resumed. A breakpoint on the delay slot at kCode + 8 stops at its jump at kCode + 4, so the
// branch and its slot are never split. Resumed, the jump and slot run and the code returns from
// kCode + 16 with t0 = 2.
TEST_F(MipsCoreTest, ABreakpointStopsBeforeItsInstructionAndOneInADelaySlotAtItsBranch) {
  const struct {
    const char* name;
    std::initializer_list<std::uint32_t> code;
    std::uint32_t breakpoint;
    std::uint32_t stopsAt;
    std::uint32_t t0Before;  // t0 when it stops
    std::uint32_t t0After;   // t0 once the code returns
  } cases[] = {
      {"a plain instruction",
       {Addiu(kT0, kT0, 1), Addiu(kT0, kT0, 1), Addiu(kT0, kT0, 1), J(MipsCore::kReturnAddress),
        kNop},
       kCode + 4,
       kCode + 4,
       1,
       3},
      {"a delay slot",
       {Addiu(kT0, kT0, 1), J(kCode + 16), Addiu(kT0, kT0, 1), kNop, J(MipsCore::kReturnAddress),
        kNop},
       kCode + 8,
       kCode + 4,
       1,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put also forgets the code cached from the previous case and sets the pc to kCode.
    Put(c.code);
    core.Set(MipsCore::kT0, 0);
    core.SetBreakpoint(c.breakpoint);
    CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kDebug) << stop.reason;
    EXPECT_EQ(stop.debug, CoreStop::Debug::kBreakpoint);
    EXPECT_EQ(stop.address, c.stopsAt);
    EXPECT_EQ(core.Pc(), c.stopsAt);
    EXPECT_EQ(core.Get(MipsCore::kT0), c.t0Before);
    core.ClearBreakpoint(c.breakpoint);
    stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
    EXPECT_EQ(core.Get(MipsCore::kT0), c.t0After);
  }
}

// Each step stops with kStep. The first runs one addiu (t0 = 1). The jump and its addiu slot run
// as one step, to kCode + 16 with t0 = 2. The jal and its slot run as one step, to the stub. The
// stub's jr ra runs with the system call in its slot, landing on the return address kCode + 24.
TEST_F(MipsCoreTest, AStepRunsOneInstructionABranchWithItsSlotAndAServiceCallWhole) {
  Stub(7);
  Put({Addiu(kT0, kT0, 1), J(kCode + 16), Addiu(kT0, kT0, 1), kNop, Jal(kStubs + 7 * 8), kNop,
       Addiu(kT0, kT0, 1), J(MipsCore::kReturnAddress), kNop});
  const struct {
    const char* name;
    std::uint32_t stopsAt;
    std::uint32_t t0;
  } steps[] = {
      {"a plain instruction", kCode + 4, 1},
      {"a jump and its delay slot", kCode + 16, 2},
      {"a call and its delay slot", kStubs + 7 * 8, 2},
      {"the stub: the service is called", kCode + 24, 2},
  };
  core.Set(MipsCore::kT0, 0);
  // Returns true so the service call goes on rather than stopping the run.
  struct Calls final : host::SystemCallHandler {
    bool Handle(std::uint32_t) override {
      ++count;
      return true;
    }
    int count = 0;
  } calls;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    core.SetStepping(true);
    const CoreStop stop = core.Run(1000, calls);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kDebug) << stop.reason;
    EXPECT_EQ(stop.debug, CoreStop::Debug::kStep);
    EXPECT_EQ(core.Pc(), step.stopsAt);
    EXPECT_EQ(core.Get(MipsCore::kT0), step.t0);
  }
  // Only the stub's step made a call, and it made exactly one.
  EXPECT_EQ(calls.count, 1);
  core.SetStepping(false);
  EXPECT_EQ(core.Run(1000, calls).kind, CoreStop::Kind::kReturned);
  EXPECT_EQ(core.Get(MipsCore::kT0), 3u);
}

// Each watch gives an address and a length, then whether reads and whether stores are watched. A
// one-byte watch at kData + 3 still catches the word store, but a store to kData + 4 misses a
// four-byte watch at kData. A store in a delay slot stops at its jump. A store through the
// uncached view (kData + 0x40000000) matches a watch on kData.
TEST_F(MipsCoreTest, AWatchedAccessStopsBeforeItRunsAndRunsWhenResumed) {
  constexpr std::uint32_t kData = 0x08F00000;
  constexpr std::uint32_t kUncached = kData + 0x40000000;
  const struct {
    const char* name;
    std::initializer_list<std::uint32_t> code;
    MipsCore::Watch watch;
    std::uint32_t stopsAt;  // 0: no stop
    bool store;
  } cases[] = {
      {"a store to the word",
       {kNop, Sw(kT0, kT1, 0), kNop},
       {kData, 4, false, true},
       kCode + 4,
       true},
      {"a byte of it", {kNop, Sw(kT0, kT1, 0), kNop}, {kData + 3, 1, false, true}, kCode + 4, true},
      {"a store beside it", {kNop, Sw(kT0, kT1, 4), kNop}, {kData, 4, false, true}, 0, false},
      {"a load, watched for reads",
       {Lw(kT2, kT1, 0), kNop, kNop},
       {kData, 4, true, false},
       kCode,
       false},
      {"a load, watched for stores only",
       {Lw(kT2, kT1, 0), kNop, kNop},
       {kData, 4, false, true},
       0,
       false},
      {"a store in a delay slot",
       {kNop, J(kCode + 12), Sw(kT0, kT1, 0)},
       {kData, 4, false, true},
       kCode + 4,
       true},
      {"a store through the uncached view",
       {kNop, Lui(kT1, kUncached >> 16), Sw(kT0, kT1, 0)},
       {kData, 4, false, true},
       kCode + 8,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.code);
    // Every three-word code falls through to this return, and the delay-slot case jumps straight
    // to it.
    Put({J(MipsCore::kReturnAddress), kNop}, kCode + 12);
    core.SetPc(kCode);
    // Zeroes both kData and kData + 4, so a stopped store can be shown not to have written yet.
    std::memset(memory.UserRam() + (kData - host::kUserRamAddress), 0, 8);
    core.Set(MipsCore::kT0, 0x12345678);
    core.Set(MipsCore::kT1, kData);
    core.SetWatches({c.watch});
    CoreStop stop = Run(1000);
    if (c.stopsAt != 0) {
      ASSERT_EQ(stop.kind, CoreStop::Kind::kDebug) << stop.reason;
      EXPECT_EQ(stop.debug, CoreStop::Debug::kWatch);
      EXPECT_EQ(stop.address, c.stopsAt);
      // The stop may report either view of the address, so the uncached bit is masked off.
      EXPECT_EQ(stop.badAddress & ~0x40000000u, kData);
      EXPECT_EQ(stop.watchedStore, c.store);
      EXPECT_EQ(Ram(memory, kData), 0u);  // not yet stored
      stop = Run(1000);
    }
    EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
    core.SetWatches({});
  }
}

// The flag is set before the run, so the endless loop stops with kInterrupt instead of at the
// million-instruction limit. The pointer is then cleared so no later run sees the flag.
TEST_F(MipsCoreTest, AnInterruptStopsTheRunAndRegistersReadAndWriteLiveOrSaved) {
  Put({Addiu(kT0, kT0, 1), J(kCode), kNop});
  std::atomic<bool> interrupt{true};
  core.SetInterrupt(&interrupt);
  CoreStop stop = Run(1'000'000);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kDebug);
  EXPECT_EQ(stop.debug, CoreStop::Debug::kInterrupt);
  core.SetInterrupt(nullptr);

  core.Set(MipsCore::kT0, 5);
  host::CoreContext saved;
  core.Save(saved);
  core.Set(MipsCore::kT0, 9);
  // A null context reads the live registers (t0 = 9); a saved one reads what Save kept (t0 = 5).
  // The saved pc reads back as kCode.
  EXPECT_EQ(core.DebugRegister(nullptr, kT0), 9u);
  EXPECT_EQ(core.DebugRegister(&saved, kT0), 5u);
  EXPECT_EQ(core.DebugRegister(&saved, kPcIndex), kCode);
  EXPECT_TRUE(core.SetDebugRegister(&saved, kT0, 7));
  // Writing r0 is refused with false, so r0 stays zero.
  EXPECT_FALSE(core.SetDebugRegister(&saved, 0, 7));  // r0 stays zero
  // Restore loads the edited saved context, so t0 becomes 7, not the live 9.
  core.Restore(saved);
  EXPECT_EQ(core.Get(MipsCore::kT0), 7u);
}

}  // namespace
