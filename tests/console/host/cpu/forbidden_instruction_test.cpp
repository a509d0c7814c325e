// The one decoder of console instruction words: which the console's CPU refuses a user module, and
// why, which are its own for the host to run, and which branch, against words encoded from the
// MIPS tables and the console's own encodings.
#include "cpu/forbidden_instruction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Why = host::ForbiddenInstruction::Why;

// The text only names the word in a failure message.
struct RunWord {
  const char* text;
  std::uint32_t word;
};

// MIPS II integer and single-precision instructions, the ones the compiler gives console code.
const RunWord kRunWords[] = {
    {"nop", 0x00000000},
    {"divu zero,a1,a3", 0x00A7001B},
    {"mult a0,a1", 0x00850018},
    {"jr ra", 0x03E00008},
    {"bltzal zero", 0x04100003},
    {"lw v0,0(sp)", 0x8FA20000},
    {"sw ra,4(sp)", 0xAFBF0004},
    {"ll v0,0(a0)", 0xC0820000},
    {"sc v0,0(a0)", 0xE0820000},
    {"syscall", 0x0000000C},
    {"break 0x7", 0x0007000D},
    {"sync", 0x0000000F},
    {"lwc1 $f0,0(a0)", 0xC4800000},
    {"swc1 $f0,0(a0)", 0xE4800000},
    {"add.s $f0,$f1,$f2", 0x46020800},
    {"c.eq.s $f1,$f2", 0x46020832},
    {"cvt.s.w $f0,$f1", 0x46800820},
    {"cvt.w.s $f0,$f1", 0x46000824},
    {"trunc.w.s $f0,$f1", 0x4600080D},
    {"mfc1 v0,$f0", 0x44020000},
    {"ctc1 a0,$31", 0x44C4F800},
    {"bc1t", 0x45010003},
    // The console's own, run by the host: clz, max, madd, bitrev; and the MIPS32R2 ones it shares.
    {"clz v0,a0", 0x00801016},
    {"max v0,a0,a1", 0x0085102C},
    {"madd a0,a1", 0x0085001C},
    {"bitrev v0,a1", 0x7C051520},
    {"seb v0,a1", 0x7C051420},
    {"wsbh v0,a1", 0x7C0510A0},
    {"ext v0,a0,0,8", 0x7C823800},
    {"rotr v0,a0,4", 0x00241102},
    {"jr ra, no hazard barrier", 0x03E00008},
};

// The failure message dereferences found, but only when the expectation fails, that is when found
// holds a value. The last entry repeats the jr ra word: jr.hb differs from it by bit 10 alone and
// is refused below as kUnsure.
TEST(ForbiddenInstruction, PassesWhatTheCpuRunsInUserMode) {
  for (const RunWord& run : kRunWords) {
    const auto found = host::FindForbidden(run.word);
    EXPECT_FALSE(found.has_value()) << run.text << " taken for " << found->mnemonic;
  }
}

// The mnemonic is a std::string, so EXPECT_EQ compares its content, and it may carry a note such
// as a condition code or an encoding.
struct ForbiddenWord {
  std::uint32_t word;
  std::string mnemonic;
  Why why;
};

// Pairs with kRunWords, often one field apart. c.eq.s with condition code 2 (0x46020A32) differs
// from the runnable 0x46020832 only in bits 8 to 10. clz with rt = 5 (0x00851016) differs from the
// known clz form 0x00801016, whose rt is 0, and so is kUnsure. Each vector-unit word is named by
// its primary opcode: 0x60820001 >> 26 is 0x18.
const ForbiddenWord kForbiddenWords[] = {
    // Traps, register and immediate forms.
    {0x00000034, "teq", Why::kLacks},
    {0x00850036, "tne", Why::kLacks},
    {0x00850030, "tge", Why::kLacks},
    {0x00850031, "tgeu", Why::kLacks},
    {0x00850032, "tlt", Why::kLacks},
    {0x00850033, "tltu", Why::kLacks},
    {0x048C0005, "teqi", Why::kLacks},
    {0x048E0005, "tnei", Why::kLacks},
    {0x04880005, "tgei", Why::kLacks},
    {0x04890005, "tgeiu", Why::kLacks},
    {0x048A0005, "tlti", Why::kLacks},
    {0x048B0005, "tltiu", Why::kLacks},
    // Coprocessor 0, every instruction of it, and cache.
    {0x401A6000, "mfc0", Why::kPrivileged},
    {0x409A6000, "mtc0", Why::kPrivileged},
    {0x42000018, "eret", Why::kPrivileged},
    {0x42000002, "tlbwi", Why::kPrivileged},
    {0x42000020, "wait", Why::kPrivileged},
    {0x42000010, "cop0", Why::kPrivileged},
    {0xBC940000, "cache", Why::kPrivileged},
    // 64-bit loads and stores.
    {0xDC820000, "ld", Why::kLacks},
    {0x68820000, "ldl", Why::kLacks},
    {0x6C820000, "ldr", Why::kLacks},
    {0xB0820000, "sdl", Why::kLacks},
    {0xB4820000, "sdr", Why::kLacks},
    {0x9C820000, "lwu", Why::kLacks},
    // 64-bit shifts and divisions, where the console has no instructions of its own.
    {0x0085001E, "ddiv", Why::kLacks},
    {0x0085001F, "ddivu", Why::kLacks},
    {0x000410F8, "dsll", Why::kLacks},
    {0x000410FA, "dsrl", Why::kLacks},
    {0x000410FB, "dsra", Why::kLacks},
    {0x000410FC, "dsll32", Why::kLacks},
    {0x000410FE, "dsrl32", Why::kLacks},
    {0x000410FF, "dsra32", Why::kLacks},
    {0x00A41014, "dsllv", Why::kLacks},
    // Double precision: loads, stores, arithmetic, comparisons, conversions, 64-bit moves.
    {0xD4800000, "ldc1", Why::kLacks},
    {0x46241000, "add.d", Why::kLacks},
    {0x46201006, "mov.d", Why::kLacks},
    {0x46241032, "c.eq.d", Why::kLacks},
    {0x46001021, "cvt.d.s", Why::kLacks},
    {0x46801021, "cvt.d.w", Why::kLacks},
    {0x46001025, "cvt.l.s", Why::kLacks},
    {0x46A01020, "cvt.s.l", Why::kLacks},
    {0x44220000, "dmfc1", Why::kLacks},
    {0x44A20000, "dmtc1", Why::kLacks},
    // The MIPS32 additions: SPECIAL2, COP1X, MOVCI, the single-precision extras, condition codes
    // other than 0, the high-half moves, synci, paired singles.
    {0x70851002, "mul", Why::kLacks},
    {0x70850000, "madd (MIPS32 encoding)", Why::kLacks},
    {0x70821020, "clz (MIPS32 encoding)", Why::kLacks},
    {0x70000010, "special2", Why::kLacks},
    {0x4C850000, "lwxc1", Why::kLacks},
    {0x4C231020, "madd.s", Why::kLacks},
    {0x00801001, "movf", Why::kLacks},
    {0x00811001, "movt", Why::kLacks},
    {0x46000815, "recip.s", Why::kLacks},
    {0x46000816, "rsqrt.s", Why::kLacks},
    {0x46040812, "movz.s", Why::kLacks},
    {0x46040813, "movn.s", Why::kLacks},
    {0x46000811, "movf.s", Why::kLacks},
    {0x46010811, "movt.s", Why::kLacks},
    {0x46020A32, "c.eq.s (condition code 2)", Why::kLacks},
    {0x45050003, "bc1t (condition code 1)", Why::kLacks},
    {0x451C0003, "bc1f (condition code 7)", Why::kLacks},
    {0x44620000, "mfhc1", Why::kLacks},
    {0x44E20000, "mthc1", Why::kLacks},
    {0x049F0000, "synci", Why::kLacks},
    {0x46C20800, "cop1.ps", Why::kLacks},
    // Not known to run on the console: refused rather than guessed.
    {0xCC800000, "pref", Why::kUnsure},
    {0x03E00408, "jr.hb", Why::kUnsure},
    {0x0320FC09, "jalr.hb", Why::kUnsure},
    {0x00851016, "clz with fields its known form leaves zero", Why::kUnsure},
    {0x0085101C, "madd with fields its known form leaves zero", Why::kUnsure},
    {0x7C851520, "bitrev with fields its known form leaves zero", Why::kUnsure},
    // The vector unit's opcodes, where MIPS64 has daddi, daddiu, lld, ldc2, scd, sdc1, sdc2, sd.
    {0x60820001, "opcode 0x18", Why::kVectorUnit},
    {0x64820001, "opcode 0x19", Why::kVectorUnit},
    {0xD0820000, "opcode 0x34", Why::kVectorUnit},
    {0xD8820000, "opcode 0x36", Why::kVectorUnit},
    {0xF0820000, "opcode 0x3c", Why::kVectorUnit},
    {0xF4800000, "opcode 0x3d", Why::kVectorUnit},
    {0xF8820000, "opcode 0x3e", Why::kVectorUnit},
    {0xFC820000, "opcode 0x3f", Why::kVectorUnit},
};

// ASSERT_TRUE ends the whole test at the first word not found, so found-> is never read empty.
// SCOPED_TRACE names the word in every failure.
TEST(ForbiddenInstruction, FindsEachClassByName) {
  for (const ForbiddenWord& forbidden : kForbiddenWords) {
    SCOPED_TRACE(forbidden.mnemonic);
    const auto found = host::FindForbidden(forbidden.word);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mnemonic, forbidden.mnemonic);
    EXPECT_EQ(found->why, forbidden.why);
  }
}

// Explain gives the reason with its article. FaultReason drops the article and, for kVectorUnit,
// places the mnemonic in parentheses mid-sentence; the other reasons put it after a colon at the
// end.
TEST(ForbiddenInstruction, ExplainsEachReasonAndFaultsWithIt) {
  const struct {
    Why why;
    const char* explained;
    const char* fault;
  } cases[] = {
      {Why::kLacks, "an instruction the console's CPU lacks",
       "instruction the console's CPU lacks: x"},
      {Why::kPrivileged, "an instruction a user module may not run",
       "instruction a user module may not run: x"},
      {Why::kUnsure, "an instruction the host console does not know the console's CPU to run",
       "instruction the host console does not know the console's CPU to run: x"},
      {Why::kVectorUnit,
       "a vector-unit instruction: the host console does not run the console's vector unit",
       "vector-unit instruction (x): the host console does not run the console's vector unit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::Explain(c.why), c.explained);
    // The braced pair builds the ForbiddenInstruction with mnemonic "x" and the case's Why.
    EXPECT_EQ(host::FaultReason({"x", c.why}), c.fault);
  }
}

// An operation is found only when every field its known form leaves zero is zero. max with sa = 5
// (0x0085116C) is not found, and neither is madd with rd = 2 (0x0085101C). seb shares bitrev's
// opcode but its sa field is 0x10 against bitrev's 0x14. madd under the SPECIAL2 opcode is not the
// console's either.
TEST(ConsoleOperation, FindsTheConsolesOwnInstructionsInTheirKnownFormsOnly) {
  using Op = host::ConsoleOperation;
  const struct {
    std::uint32_t word;
    std::optional<Op> operation;
    const char* name;
  } cases[] = {
      {0x00801016, Op::kClz, "clz"},
      {0x00801017, Op::kClo, "clo"},
      {0x0085001C, Op::kMadd, "madd"},
      {0x0085001D, Op::kMaddu, "maddu"},
      {0x0085002E, Op::kMsub, "msub"},
      {0x0085002F, Op::kMsubu, "msubu"},
      {0x0085102C, Op::kMax, "max"},
      {0x0085102D, Op::kMin, "min"},
      {0x7C051520, Op::kBitrev, "bitrev"},
      {0x00851016, std::nullopt, "clz, rt set"},
      {0x0085101C, std::nullopt, "madd, rd set"},
      {0x0085116C, std::nullopt, "max, sa set"},
      {0x7C051420, std::nullopt, "seb"},
      {0x70850000, std::nullopt, "MIPS32 madd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A std::nullopt expectation compares equal only to an empty result.
    EXPECT_EQ(host::FindConsoleOperation(c.word), c.operation);
    // NameOf is asked only of an operation that was found; its name must match the case's text.
    if (c.operation) {
      EXPECT_STREQ(host::NameOf(*c.operation), c.name);
    }
  }
}

// Jumps, branches, likely branches, linking REGIMM branches and the coprocessor 1 branch have a
// delay slot. teqi shares REGIMM's opcode with bgez and bltzal but has rt = 0x0C against their 1
// and 0x10, so it has none. max is an ordinary SPECIAL word.
TEST(ConsoleOperation, TellsTheWordsWithADelaySlot) {
  const struct {
    const char* text;
    std::uint32_t word;
    bool delaySlot;
  } cases[] = {
      {"jr ra", 0x03E00008, true},
      {"jalr t9", 0x0320F809, true},
      {"j", 0x08000010, true},
      {"jal", 0x0C000010, true},
      {"beq a0,a1", 0x10850003, true},
      {"bgtzl a0", 0x5C800003, true},
      {"bltzal a0", 0x04900003, true},
      {"bgez a0", 0x04810003, true},
      {"bc1t", 0x45010003, true},
      {"teqi a0,1", 0x048C0001, false},
      {"addiu v0,v0,1", 0x24420001, false},
      {"syscall", 0x0000000C, false},
      {"max v0,a0,a1", 0x0085102C, false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::HasDelaySlot(c.word), c.delaySlot) << c.text;
}

}  // namespace
