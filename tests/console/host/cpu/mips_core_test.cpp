// The MIPS core on hand-assembled code: system calls through bound import stubs, thread
// contexts, the shared views of memory, code written at run time, and every kind of fault with
// where it happened.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/host/cpu/core_fixture.h"

namespace {

using namespace core_test;

// Counts the calls of one service and goes on.
struct CountingCalls final : host::SystemCallHandler {
  bool Handle(std::uint32_t number) override {
    (number == 7 ? calls : others)++;
    return true;
  }
  int calls = 0;
  int others = 0;
};

TEST_F(MipsCoreTest, EveryServiceCallThroughAStubRunsExactlyOnce) {
  // 5000 calls of service 7 in a loop: jal into its stub, which returns with the system call in
  // its delay slot.
  Stub(7);
  Put({Addiu(kS0, 0, 5000), Jal(kStubs + 7 * 8), kNop, Addiu(kS0, kS0, -1),
       BranchBackIfNotZero(kS0, -4), kNop, J(MipsCore::kReturnAddress), kNop});
  // Stopping at each call and going on from the PC runs each exactly once...
  int calls = 0;
  for (;;) {
    const CoreStop stop = Run(1'000'000);
    if (stop.kind == CoreStop::Kind::kReturned) break;
    ASSERT_EQ(stop.kind, CoreStop::Kind::kSystemCall) << stop.reason;
    ASSERT_EQ(stop.number, 7u);
    EXPECT_EQ(core.Get(static_cast<MipsCore::Register>(kS0)), 5000u - calls);
    ++calls;
  }
  EXPECT_EQ(calls, 5000);
  // ... and so does going on inside the core.
  core.SetPc(kCode);
  CountingCalls counting;
  const CoreStop stop = core.Run(1'000'000, counting);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned);
  EXPECT_EQ(counting.calls, 5000);
  EXPECT_EQ(counting.others, 0);
}

TEST_F(MipsCoreTest, AThreadGoesOnFromItsSavedContextAfterAnotherRan) {
  // Each "thread" adds 1 to t0 around a system call; the other one's registers never leak in.
  Stub(1);
  Put({Addiu(kT0, kT0, 1), Jal(kStubs + 8), kNop, Addiu(kT0, kT0, 1), J(MipsCore::kReturnAddress),
       kNop});
  host::CoreContext first;
  host::CoreContext second;
  core.Set(MipsCore::kT0, 100);
  ASSERT_EQ(Run(100).number, 1u);
  core.Save(first);
  core.SetPc(kCode);
  core.Set(MipsCore::kT0, 500);
  ASSERT_EQ(Run(100).number, 1u);
  core.Save(second);
  core.Restore(first);
  ASSERT_EQ(Run(100).kind, CoreStop::Kind::kReturned);
  EXPECT_EQ(core.Get(MipsCore::kT0), 102u);
  core.Restore(second);
  ASSERT_EQ(Run(100).kind, CoreStop::Kind::kReturned);
  EXPECT_EQ(core.Get(MipsCore::kT0), 502u);
}

TEST_F(MipsCoreTest, CachedAndUncachedViewsAreTheSameBytesTheHostSees) {
  // Store through 0x44000010 and 0x48F00000, read back through 0x04000010 and 0x08F00000.
  Put({Lui(kT1, 0x4400), Addiu(kT0, 0, 0x77), Sw(kT0, kT1, 0x10), Lui(kT1, 0x0400),
       Lw(kT2, kT1, 0x10), Lui(kT1, 0x48F0), Sw(kT0, kT1, 0), J(MipsCore::kReturnAddress), kNop});
  ASSERT_EQ(Run(100).kind, CoreStop::Kind::kReturned);
  EXPECT_EQ(core.Get(static_cast<MipsCore::Register>(kT2)), 0x77u);
  EXPECT_EQ(memory.Vram()[0x10], 0x77);
  EXPECT_EQ(memory.UserRam()[0x700000], 0x77);
}

TEST_F(MipsCoreTest, FaultsStopTheRunAndSayWhereAndWhy) {
  constexpr std::uint32_t kThird = kCode + 8;
  const struct {
    const char* name;
    std::initializer_list<std::uint32_t> code;
    std::uint32_t address;
    const char* reason;
  } cases[] = {
      {"read of unmapped memory",
       {kNop, kNop, Lw(kT0, 0, 0x10), kNop},
       kThird,
       "read from unmapped address 0x10"},
      {"write to unmapped memory",
       {kNop, kNop, Sw(kT0, 0, 0x20), kNop},
       kThird,
       "write to unmapped address 0x20"},
      {"unknown instruction",
       {kNop, kNop, 0xEC000000, kNop},
       kThird,
       "unknown instruction 0xEC000000"},
      {"64-bit instruction",
       {kNop, kNop, 0xDC820000, kNop},
       kThird,
       "instruction the console's CPU lacks: ld"},
      {"vector-unit instruction",
       {kNop, kNop, 0xFFFFFFFF, kNop},
       kThird,
       "vector-unit instruction (opcode 0x3f): the host console does not run the console's "
       "vector unit"},
      {"unaligned read",
       {Lui(kT1, 0x08F0), kNop, Lw(kT0, kT1, 1), kNop},
       kThird,
       "unaligned read at 0x08F00001"},
      // The user mode the core runs in, not a scan, stops these: code written at run time.
      {"read of kernel memory",
       {Lui(kT1, 0x8880), kNop, Lw(kT0, kT1, 0), kNop},
       kThird,
       "read from 0x88800000, a kernel address a user module may not reach"},
      {"write through the uncached kernel segment",
       {Lui(kT1, 0xA880), kNop, Sw(kT0, kT1, 0), kNop},
       kThird,
       "write to 0xA8800000, a kernel address a user module may not reach"},
      {"read of kernel RAM",
       {Lui(kT1, 0x0800), kNop, Lw(kT0, kT1, 0), kNop},
       kThird,
       "read from 0x08000000, kernel RAM a user module may not reach"},
      {"read of kernel RAM's last word",
       {Lui(kT1, 0x0880), kNop, Lw(kT0, kT1, -4), kNop},
       kThird,
       "read from 0x087FFFFC, kernel RAM a user module may not reach"},
      {"coprocessor 0",
       {kNop, kNop, 0x40806000, kNop},
       kThird,
       "instruction a user module may not run: mtc0"},
      {"jump into data",
       {Lui(kT1, 0x08F0), 0x01200008 /* jr t1 */, kNop, kNop},
       0x08F00000,
       "jump out of the module"},
      {"jump to nowhere", {J(0x00400000), kNop}, 0x00400000, "jump to unmapped address"},
  };
  for (const auto& c : cases) {
    Put(c.code);
    const CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault) << c.name;
    EXPECT_EQ(stop.address, c.address) << c.name << ": " << std::hex << stop.address;
    EXPECT_NE(stop.reason.find(c.reason), std::string::npos) << c.name << ": " << stop.reason;
  }
}

// A jump through a register is the one way code reaches an unaligned or kernel address: the
// fault names the jump where it stands and the target it was given.
TEST_F(MipsCoreTest, AJumpToAnAddressNoUserCodeMayRunAtNamesTheJumpAndItsTarget) {
  const struct {
    const char* name;
    std::initializer_list<std::uint32_t> code;
    std::uint32_t address;  // the jump's
    const char* reason;
  } cases[] = {
      {"jr to a kernel address",
       {Lui(kT1, 0x8000), kNop, kNop, Jr(kT1), kNop},
       kCode + 12,
       "jr $t1 to 0x80000000, a kernel address a user module may not reach"},
      {"jalr to an unaligned address in the module's code",
       {Lui(kT2, 0x0880), Ori(kT2, kT2, 0x4006), Jalr(kT2), kNop},
       kCode + 8,
       "jalr $t2 to 0x08804006, an unaligned address"},
      {"jr at the end of a later block",
       {Lui(kT1, 0x8880), J(kCode + 12), kNop, kNop, kNop, Jr(kT1), kNop},
       kCode + 20,
       "jr $t1 to 0x88800000, a kernel address a user module may not reach"},
  };
  for (const auto& c : cases) {
    Put(c.code);
    const CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault) << c.name;
    EXPECT_EQ(stop.address, c.address) << c.name << ": " << std::hex << stop.address;
    EXPECT_EQ(stop.reason, c.reason) << c.name;
  }
  // A thread whose pc was set there (by a debugger) names no jump: where it was to run.
  for (const std::uint32_t pc : {0x80000000u, kCode + 2}) {
    core.SetPc(pc);
    const CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault) << std::hex << pc;
    EXPECT_EQ(stop.address, pc) << std::hex << stop.address;
    EXPECT_NE(stop.reason.find("the thread was to run at "), std::string::npos) << stop.reason;
  }
}

TEST_F(MipsCoreTest, ASystemCallRunsOnlyFromAStubTheLoaderBound) {
  constexpr const char* kOutside =
      "system call outside an import stub: on the console its number is assigned at load";
  Stub(7);
  const struct {
    const char* name;
    std::initializer_list<std::uint32_t> code;
    std::uint32_t address;
  } cases[] = {
      {"a system call in the module's code", {kNop, 0x0000004C /* syscall 1 */, kNop}, kCode + 4},
      {"a jump past a stub's return", {Jal(kStubs + 7 * 8 + 4), kNop}, kStubs + 7 * 8 + 4},
  };
  for (const auto& c : cases) {
    Put(c.code);
    const CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault) << c.name;
    EXPECT_EQ(stop.address, c.address) << c.name;
    EXPECT_EQ(stop.reason, kOutside) << c.name;
  }
  // A stub whose system call no longer is the one bound runs as its words say.
  Put({0x0000000C | 8 << 6}, kStubs + 7 * 8 + 4);
  Put({Jal(kStubs + 7 * 8), kNop});
  const CoreStop stop = Run(1000);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kFault);
  EXPECT_EQ(stop.reason, kOutside);
}

TEST_F(MipsCoreTest, CodeWrittenAtRunTimeIsCheckedAndRunsCleanOnlyOnceWrittenBackAndInvalidated) {
  // The code stores t0 at t1 and returns; then the word stored runs where it was stored, before a
  // return. Each case stores on a page of its own, which the CPU never touched before.
  constexpr std::uint32_t kAddFive = 0x240A0005;  // addiu t2, zero, 5
  enum class Sync { kNone, kInvalidate, kBoth };
  const struct {
    const char* name;
    std::uint32_t word;
    bool uncached;
    Sync sync;
    bool reported;
    const char* fault;
  } cases[] = {
      {"a cached store, nothing after", kAddFive, false, Sync::kNone, true, nullptr},
      {"a cached store, invalidated only", kAddFive, false, Sync::kInvalidate, true, nullptr},
      {"a cached store, written back and invalidated", kAddFive, false, Sync::kBoth, false,
       nullptr},
      {"an uncached store, invalidated", kAddFive, true, Sync::kInvalidate, false, nullptr},
      {"an uncached store, nothing after", kAddFive, true, Sync::kNone, true, nullptr},
      {"the word it held", kNop, false, Sync::kNone, false, nullptr},
      {"a word the console's CPU lacks", 0x00000036, false, Sync::kBoth, false,
       "instruction the console's CPU lacks: tne"},
      {"one of the console's own", 0x0085102C, false, Sync::kBoth, false,
       "max in a delay slot or in code written at run time"},
  };
  constexpr std::uint32_t kSize = 0x10000;
  // The data cache is modelled in user RAM's own blocks.
  ASSERT_EQ(memory.Allocate(kSize, 0x1000), kCode);
  core.SetExecutable(kCode, kSize, true);
  Put({Sw(kT0, kT1, 0), J(MipsCore::kReturnAddress), kNop});
  const host::CodeRange code[] = {{kCode, kSize}};
  core.SetOwner(3);
  std::uint32_t target = kCode;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target += 0x1000;
    Put({kNop, J(MipsCore::kReturnAddress), kNop}, target);
    core.AddCode(code);
    core.SetPc(kCode);
    core.Set(MipsCore::kT0, c.word);
    core.Set(MipsCore::kT1, target | (c.uncached ? 0x40000000 : 0));
    ASSERT_EQ(Run(1000).kind, CoreStop::Kind::kReturned);
    std::uint32_t stored;
    std::memcpy(&stored, memory.UserRam() + (target - host::kUserRamAddress), 4);
    EXPECT_EQ(stored, c.word);
    if (c.sync == Sync::kBoth) memory.Writeback(target, 4);
    if (c.sync != Sync::kNone) {
      core.InvalidateInstructionCache(
          target, 4, [&](std::uint32_t word) { return !memory.FirstDirty(word, 4); });
    }
    core.SetPc(target);
    core.Set(MipsCore::kT2, 0);
    const CoreStop stop = Run(1000);
    if (c.fault != nullptr) {
      EXPECT_EQ(stop.kind, CoreStop::Kind::kFault);
      EXPECT_EQ(stop.address, target);
      EXPECT_NE(stop.reason.find(c.fault), std::string::npos) << stop.reason;
    } else {
      EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
      EXPECT_EQ(core.Get(MipsCore::kT2), c.word == kAddFive ? 5u : 0u);
    }
    ASSERT_EQ(core.unsettledRuns().size(), c.reported ? 1u : 0u);
    if (c.reported) {
      const host::UnsettledRun run = core.unsettledRuns()[0];
      EXPECT_EQ(run.address, target);
      EXPECT_EQ(run.word, c.word);
      EXPECT_EQ(run.changer, 3);
      EXPECT_EQ(run.runner, 3);
    }
    core.ClearUnsettledRuns();
    core.RemoveCode(kCode, kSize);
  }
}

TEST_F(MipsCoreTest, WordsWrittenAcrossManyPagesEachFaultWhereTheyStand) {
  // A tne stored at the start of each of 64 pages of code after the first: every one faults.
  constexpr std::uint32_t kPages = 64;
  constexpr std::uint32_t kSize = (kPages + 1) * 0x1000;
  core.SetExecutable(kCode, kSize, true);
  Put({Sw(kT0, kT1, 0), Addiu(kT1, kT1, 0x1000), Addiu(kT2, kT2, -1), BranchBackIfNotZero(kT2, -4),
       kNop, J(MipsCore::kReturnAddress), kNop});
  const host::CodeRange code[] = {{kCode, kSize}};
  core.AddCode(code);
  core.Set(MipsCore::kT0, 0x00000036);
  core.Set(MipsCore::kT1, kCode + 0x1000);
  core.Set(MipsCore::kT2, kPages);
  ASSERT_EQ(Run(10'000).kind, CoreStop::Kind::kReturned);
  for (std::uint32_t page = 1; page <= kPages; page += 9) {
    core.SetPc(kCode + page * 0x1000);
    const CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault) << page;
    EXPECT_EQ(stop.address, kCode + page * 0x1000) << page;
    EXPECT_EQ(stop.reason, "instruction the console's CPU lacks: tne") << page;
  }
  core.RemoveCode(kCode, kSize);
}

TEST_F(MipsCoreTest, AForbiddenInstructionStopsTheRunBeforeItRunsUntilForgotten) {
  // teq $zero, $t0 with $t0 = 1: a generic MIPS core runs past it.
  const std::initializer_list<std::uint32_t> code = {
      Addiu(kT0, 0, 1), kNop, 0x00080034, Addiu(kT0, kT0, 1), J(MipsCore::kReturnAddress), kNop};
  Put(code);
  const std::uint32_t forbidden[] = {kCode + 8};
  core.ForbidInstructions(forbidden);
  CoreStop stop = Run(1000);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kFault);
  EXPECT_EQ(stop.address, kCode + 8);
  EXPECT_EQ(stop.reason, "instruction the console's CPU lacks: teq");
  EXPECT_EQ(core.Get(MipsCore::kT0), 1u);  // nothing after it ran
  core.ForgetForbidden(kCode, 16);
  Put(code);
  stop = Run(1000);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
  EXPECT_EQ(core.Get(MipsCore::kT0), 2u);
}

TEST_F(MipsCoreTest, TheConsolesOwnInstructionsGiveTheConsolesResultsWhereTheyStand) {
  // mthi a2; mtlo a3; the instruction (rs a0, rt a1, rd v0); mfhi t0; mflo t1; return.
  constexpr std::uint32_t kSentinel = 0xDEADBEEF;
  const struct {
    const char* name;
    std::uint32_t word;
    std::uint32_t rs, rt, hi, lo;
    std::uint32_t rd, hiAfter, loAfter;
  } cases[] = {
      {"max of negatives", 0x0085102C, 0xFFFFFFFB, 0xFFFFFFFD, 0, 0, 0xFFFFFFFD, 0, 0},
      {"max is signed", 0x0085102C, 0xFFFFFFFF, 1, 0, 0, 1, 0, 0},
      {"min is signed", 0x0085102D, 0x80000000, 0x7FFFFFFF, 0, 0, 0x80000000, 0, 0},
      {"clz(0)", 0x00801016, 0, 0, 0, 0, 32, 0, 0},
      {"clz(1)", 0x00801016, 1, 0, 0, 0, 31, 0, 0},
      {"clz of the top bit", 0x00801016, 0x80000000, 0, 0, 0, 0, 0, 0},
      {"clo of all ones", 0x00801017, 0xFFFFFFFF, 0, 0, 0, 32, 0, 0},
      {"clo(0xF0000000)", 0x00801017, 0xF0000000, 0, 0, 0, 4, 0, 0},
      {"madd carries into HI", 0x0085001C, 1, 1, 0, 0xFFFFFFFF, kSentinel, 1, 0},
      {"madd of a negative", 0x0085001C, 0xFFFFFFFF, 2, 0, 0, kSentinel, 0xFFFFFFFF, 0xFFFFFFFE},
      {"maddu", 0x0085001D, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, kSentinel, 0xFFFFFFFE, 1},
      {"msub borrows from HI", 0x0085002E, 1, 1, 0, 0, kSentinel, 0xFFFFFFFF, 0xFFFFFFFF},
      {"msub of negatives", 0x0085002E, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, kSentinel, 0, 0},
      {"msubu", 0x0085002F, 0xFFFFFFFF, 2, 0, 0, kSentinel, 0xFFFFFFFE, 2},
      {"bitrev(1)", 0x7C051520, 0, 1, 0, 0, 0x80000000, 0, 0},
      {"bitrev", 0x7C051520, 0, 0x12345678, 0, 0, 0x1E6A2C48, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put({0x00C00011, 0x00E00013, c.word, 0x00004010, 0x00004812, J(MipsCore::kReturnAddress),
         kNop});
    const std::uint32_t at[] = {kCode + 8};
    core.ForbidInstructions(at);
    core.Set(MipsCore::kA0, c.rs);
    core.Set(MipsCore::kA1, c.rt);
    core.Set(MipsCore::kA2, c.hi);
    core.Set(MipsCore::kA3, c.lo);
    core.Set(MipsCore::kV0, kSentinel);
    const CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
    EXPECT_EQ(core.Get(MipsCore::kV0), c.rd);
    EXPECT_EQ(core.Get(MipsCore::kT0), c.hiAfter);
    EXPECT_EQ(core.Get(MipsCore::kT1), c.loAfter);
    core.ForgetForbidden(kCode, 0x100);
  }
}

TEST_F(MipsCoreTest, AnInstructionTheHostWatchesFaultsInADelaySlotRatherThanDropTheBranch) {
  // In the delay slot of the jump that returns; t0 = 1 leaves the teq untaken.
  constexpr const char* kNotRun =
      " in a delay slot or in code written at run time: the host console does not run the "
      "console's own instructions there";
  const struct {
    std::uint32_t word;
    std::string reason;
  } cases[] = {{0x0085102C, std::string("max") + kNotRun},
               {0x7C051520, std::string("bitrev") + kNotRun},
               {0x0085001C, std::string("madd") + kNotRun},
               {0x00080034, "instruction the console's CPU lacks: teq"}};
  for (const auto& c : cases) {
    Put({J(MipsCore::kReturnAddress), c.word});
    const std::uint32_t at[] = {kCode + 4};
    core.ForbidInstructions(at);
    core.Set(MipsCore::kT0, 1);
    const CoreStop stop = Run(1000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault) << c.reason;
    EXPECT_EQ(stop.address, kCode + 4) << c.reason;
    EXPECT_EQ(stop.reason, c.reason);
    core.ForgetForbidden(kCode, 8);
  }
}

TEST_F(MipsCoreTest, AnEndlessLoopStopsAtTheInstructionLimit) {
  Put({Addiu(kT0, kT0, 1), J(kCode), kNop});
  const std::uint64_t before = core.InstructionsExecuted();
  const CoreStop stop = Run(30'000);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kInstructionLimit);
  const std::uint64_t ran = core.InstructionsExecuted() - before;
  EXPECT_GE(ran, 30'000u);
  EXPECT_LT(ran, 30'010u);
  EXPECT_GE(core.Get(MipsCore::kT0), 9'990u);
}

TEST_F(MipsCoreTest, ALimitNearTheLargestNumberNeverWrapsToAStopAtOnce) {
  Put({Addiu(kT0, kT0, 1), J(kCode), kNop});
  ASSERT_EQ(Run(1000).kind, CoreStop::Kind::kInstructionLimit);
  // Added to the instructions run so far, these limits would pass the largest number.
  for (const std::uint64_t limit : {UINT64_MAX, UINT64_MAX - 616}) {
    Put({kNop, kNop, 0xEC000000, kNop});
    const CoreStop stop = Run(limit);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault) << limit << ": " << stop.reason;
    EXPECT_NE(stop.reason.find("unknown instruction"), std::string::npos) << stop.reason;
  }
}

TEST_F(MipsCoreTest, ARunStoppedAtItsLimitGoesOnWhereItStoppedWhenRunAgain) {
  // t0 counts down from 5000 in a two-instruction loop, then the code returns.
  Put({Addiu(kT0, 0, 5000), Addiu(kT0, kT0, -1), BranchBackIfNotZero(kT0, -2), kNop,
       J(MipsCore::kReturnAddress), Addiu(kT1, kT1, 1)});
  int stops = 0;
  CoreStop stop = Run(777);
  while (stop.kind == CoreStop::Kind::kInstructionLimit && stops < 100) {
    ++stops;
    stop = Run(777);
  }
  EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
  EXPECT_GE(stops, 10);
  EXPECT_EQ(core.Get(MipsCore::kT0), 0u);
  EXPECT_EQ(core.Get(MipsCore::kT1), 1u);  // the delay slot ran once
}

TEST_F(MipsCoreTest, ARunStoppedAtItsLimitAfterAServiceCallGoesOnWhereItStopped) {
  // A call, then a loop long enough to span many limits: each run must go on inside the loop,
  // never from the call's return, which would make the call again and start the count over.
  Stub(7);
  Put({Jal(kStubs + 7 * 8), kNop, Addiu(kT0, 0, 5000), Addiu(kT0, kT0, -1), Addiu(kT2, kT2, 1),
       BranchBackIfNotZero(kT0, -3), kNop, J(MipsCore::kReturnAddress), Addiu(kT1, kT1, 1)});
  // Between its runs another thread makes a call of its own, as on a machine with two threads.
  Put({Jal(kStubs + 7 * 8), kNop, J(MipsCore::kReturnAddress), kNop}, kCode + 0x400);
  core.SetPc(kCode);
  CountingCalls counting;
  host::CoreContext paused;
  int stops = 0;
  CoreStop stop = core.Run(777, counting);
  while (stop.kind == CoreStop::Kind::kInstructionLimit && stops < 100) {
    ++stops;
    core.Save(paused);
    core.ClearRegisters();
    core.Set(MipsCore::kRa, MipsCore::kReturnAddress);
    core.SetPc(kCode + 0x400);
    ASSERT_EQ(core.Run(777, counting).kind, CoreStop::Kind::kReturned);
    core.Restore(paused);
    stop = core.Run(777, counting);
  }
  EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
  EXPECT_GE(stops, 10);
  EXPECT_EQ(counting.calls, 1 + stops);
  EXPECT_EQ(core.Get(MipsCore::kT0), 0u);
  EXPECT_EQ(core.Get(MipsCore::kT1), 1u);
  EXPECT_EQ(core.Get(MipsCore::kT2), 5000u) << "every pass ran once: none skipped, none again";
}

TEST_F(MipsCoreTest, ARunStoppedAtItsLimitInABlockReachedThroughARegisterGoesOnWhereItStopped) {
  // Each pass jumps through t3 to a block that advances a pointer: a block run twice, or not at
  // all, shows in the pointer against the count of passes.
  constexpr std::uint32_t kTarget = kCode + 0x40;
  Put({Addiu(kT0, 0, 3000), Lui(kT3, kTarget >> 16), Addiu(kT3, kT3, kTarget & 0xFFFF),
       0x01600008 /* jr t3 */, kNop});
  Put({Addiu(kT2, kT2, 4), Addiu(kT1, kT1, 1), Addiu(kT0, kT0, -1), BranchBackIfNotZero(kT0, -16),
       kNop, J(MipsCore::kReturnAddress), kNop},
      kTarget);
  core.SetPc(kCode);
  CountingCalls counting;
  int stops = 0;
  CoreStop stop = core.Run(101, counting);
  while (stop.kind == CoreStop::Kind::kInstructionLimit && stops < 1000) {
    ++stops;
    stop = core.Run(101, counting);
  }
  EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << stop.reason;
  EXPECT_GE(stops, 100);
  EXPECT_EQ(core.Get(MipsCore::kT1), 3000u);
  EXPECT_EQ(core.Get(MipsCore::kT2), 4u * 3000u);
}

TEST_F(MipsCoreTest, ARunStoppedAtItsLimitInBlocksChainedByJumpsGoesOnWhereItStopped) {
  // Two blocks that jump to each other, each counting its own passes, for every limit from 1 to
  // 24: a stop between them must neither run a block again nor skip one.
  constexpr std::uint32_t kSecond = kCode + 0x80;
  for (std::uint64_t limit = 1; limit <= 24; ++limit) {
    Put({Addiu(kT1, kT1, 1), J(kSecond), kNop});
    Put({Addiu(kT2, kT2, 1), Addiu(kT0, kT0, -1), BranchBackIfNotZero(kT0, -(0x80 / 4 + 3)), kNop,
         J(MipsCore::kReturnAddress), kNop},
        kSecond);
    core.Set(MipsCore::kT0, 500);
    core.Set(MipsCore::kT1, 0);
    core.Set(MipsCore::kT2, 0);
    core.SetPc(kCode);
    CountingCalls counting;
    int stops = 0;
    CoreStop stop = core.Run(limit, counting);
    while (stop.kind == CoreStop::Kind::kInstructionLimit && stops < 10'000) {
      ++stops;
      stop = core.Run(limit, counting);
    }
    EXPECT_EQ(stop.kind, CoreStop::Kind::kReturned) << limit << ": " << stop.reason;
    EXPECT_EQ(core.Get(MipsCore::kT1), 500u) << "limit " << limit;
    EXPECT_EQ(core.Get(MipsCore::kT2), 500u) << "limit " << limit;
  }
}

TEST_F(MipsCoreTest, ChargedWorkCountsAgainstTheLimit) {
  // Calls service 7 in an endless loop: the charge, not the loop's few instructions, ends it.
  struct ChargingCalls final : host::SystemCallHandler {
    explicit ChargingCalls(MipsCore& core) : core(core) {}
    bool Handle(std::uint32_t) override {
      core.Charge(1000);
      ++count;
      return true;
    }
    MipsCore& core;
    int count = 0;
  } charging(core);
  Stub(7);
  Put({Jal(kStubs + 7 * 8), kNop, J(kCode), kNop});
  const CoreStop stop = core.Run(100'000, charging);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kInstructionLimit);
  EXPECT_GE(charging.count, 90);
  EXPECT_LE(charging.count, 101);
}

TEST_F(MipsCoreTest, ManyForbiddenWordsShareAFewHooksAndEachStillStopsWhereItStands) {
  // 4096 teq words, every other one, in a runnable stretch of nops: each one stops the run at
  // itself, and the nops between them run.
  constexpr std::uint32_t kWords = 8192;
  std::vector<std::uint32_t> forbidden;
  for (std::uint32_t i = 0; i < kWords; ++i) {
    const std::uint32_t word = i % 2 == 1 ? 0x00080034 : kNop;
    std::memcpy(memory.UserRam() + (kCode - host::kUserRamAddress) + i * 4, &word, 4);
    if (word != kNop) forbidden.push_back(kCode + i * 4);
  }
  core.SetExecutable(kCode, kWords * 4, true);
  core.ForbidInstructions(forbidden);
  EXPECT_LE(core.ForbiddenHookCount(), MipsCore::kMostForbiddenHooks);
  for (const std::uint32_t start : {kCode, kCode + 4 * 2000, kCode + 4 * (kWords - 2)}) {
    core.SetPc(start);
    const CoreStop stop = Run(100'000);
    EXPECT_EQ(stop.kind, CoreStop::Kind::kFault);
    EXPECT_EQ(stop.address, start + 4);
    EXPECT_EQ(stop.reason, "instruction the console's CPU lacks: teq");
  }
  core.ForgetForbidden(kCode, kWords * 4);
  EXPECT_EQ(core.ForbiddenHookCount(), 0u);
}

TEST_F(MipsCoreTest, ABlockOutsideTheRunnableCodeFaultsThoughItsPageMayRun) {
  // The code is the first four words; a table follows it on the same page.
  Put({J(kCode + 16), kNop, kNop, kNop, Addiu(kT0, kT0, 1), J(MipsCore::kReturnAddress), kNop});
  const host::CodeRange code[] = {{kCode, 16}};
  core.SetRunnableCode(code);
  core.SetPc(kCode);
  core.Set(MipsCore::kT0, 0);
  const CoreStop stop = Run(1000);
  EXPECT_EQ(stop.kind, CoreStop::Kind::kFault);
  EXPECT_EQ(stop.address, kCode + 16);
  EXPECT_EQ(stop.reason, "jump out of the module's code");
  EXPECT_EQ(core.Get(MipsCore::kT0), 0u);
  core.SetRunnableCode({});
}

}  // namespace
