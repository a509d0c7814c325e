// Which instruction words the console's CPU refuses a user module, and why, against words encoded
// from the MIPS tables (each checked with the cross disassembler).
#include "cpu/forbidden_instruction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Why = host::ForbiddenInstruction::Why;

// One allowed word, with its assembler text used only to name it in a failure.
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
};

// Every allowed word must match no forbidden class, from loads and stores to ll, sc, sync and the
// single-precision conversions.
TEST(ForbiddenInstruction, PassesWhatTheCpuRunsInUserMode) {
  for (const RunWord& run : kRunWords) {
    const auto found = host::FindForbidden(run.word);
    // The message, and so found->mnemonic, is evaluated only when the expectation fails, which is
    // only when found holds a value.
    EXPECT_FALSE(found.has_value()) << run.text << " taken for " << found->mnemonic;
  }
}

// A word that FindForbidden must match, with the mnemonic and reason it must report.
struct ForbiddenWord {
  std::uint32_t word;
  std::string mnemonic;
  Why why;
};

// Refused words sit close to allowed ones: lwc1 and swc1 pass while ldc1 and sdc1 are refused, and
// cvt.s.w passes beside cvt.d.w and cvt.s.l, so a class drawn too wide or too narrow fails one of
// the two tests.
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
    {0xFC820000, "sd", Why::kLacks},
    {0x68820000, "ldl", Why::kLacks},
    {0x6C820000, "ldr", Why::kLacks},
    {0xB0820000, "sdl", Why::kLacks},
    {0xB4820000, "sdr", Why::kLacks},
    {0xD0820000, "lld", Why::kLacks},
    {0xF0820000, "scd", Why::kLacks},
    {0x9C820000, "lwu", Why::kLacks},
    // 64-bit arithmetic and shifts.
    {0x60820001, "daddi", Why::kLacks},
    {0x64820001, "daddiu", Why::kLacks},
    {0x0085102C, "dadd", Why::kLacks},
    {0x0085102D, "daddu", Why::kLacks},
    {0x0085102E, "dsub", Why::kLacks},
    {0x0085102F, "dsubu", Why::kLacks},
    {0x0085001C, "dmult", Why::kLacks},
    {0x0085001D, "dmultu", Why::kLacks},
    {0x0085001E, "ddiv", Why::kLacks},
    {0x0085001F, "ddivu", Why::kLacks},
    {0x000410F8, "dsll", Why::kLacks},
    {0x000410FA, "dsrl", Why::kLacks},
    {0x000410FB, "dsra", Why::kLacks},
    {0x000410FC, "dsll32", Why::kLacks},
    {0x000410FE, "dsrl32", Why::kLacks},
    {0x000410FF, "dsra32", Why::kLacks},
    {0x00A41014, "dsllv", Why::kLacks},
    {0x00A41016, "dsrlv", Why::kLacks},
    {0x00A41017, "dsrav", Why::kLacks},
    // Double precision: loads, stores, arithmetic, comparisons, conversions, 64-bit moves.
    {0xD4800000, "ldc1", Why::kLacks},
    {0xF4800000, "sdc1", Why::kLacks},
    {0x46241000, "add.d", Why::kLacks},
    {0x46201006, "mov.d", Why::kLacks},
    {0x46241032, "c.eq.d", Why::kLacks},
    {0x46001021, "cvt.d.s", Why::kLacks},
    {0x46801021, "cvt.d.w", Why::kLacks},
    {0x46001025, "cvt.l.s", Why::kLacks},
    {0x46A01020, "cvt.s.l", Why::kLacks},
    {0x44220000, "dmfc1", Why::kLacks},
    {0x44A20000, "dmtc1", Why::kLacks},
};

// A word must be found under its own class's mnemonic, not merely refused, so class patterns that
// overlap show up as a wrong name.
TEST(ForbiddenInstruction, FindsEachClassByName) {
  for (const ForbiddenWord& forbidden : kForbiddenWords) {
    // Names the word's mnemonic in any failure reported during this iteration.
    SCOPED_TRACE(forbidden.mnemonic);
    const auto found = host::FindForbidden(forbidden.word);
    // ASSERT_TRUE leaves the whole test on a miss, so found is never dereferenced empty, and the
    // words after that one go unchecked in that run.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mnemonic, forbidden.mnemonic);
    // The reason is compared too, since the privileged words and the lacking words get different
    // text from Explain.
    EXPECT_EQ(found->why, forbidden.why);
  }
}

// The wording is compared exactly, so any change to Explain's text must be matched here.
TEST(ForbiddenInstruction, ExplainsEachReason) {
  EXPECT_EQ(host::Explain(Why::kLacks), "an instruction the console's CPU lacks");
  EXPECT_EQ(host::Explain(Why::kPrivileged), "an instruction a user module may not run");
}

}  // namespace
