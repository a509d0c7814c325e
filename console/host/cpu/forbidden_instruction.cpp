#include "cpu/forbidden_instruction.h"

#include <span>

namespace host {

namespace {

using Why = ForbiddenInstruction::Why;

struct Named {
  std::uint32_t code;
  const char* name;
};

// The trap family and the 64-bit shifts and arithmetic, by SPECIAL function.
constexpr Named kSpecialNames[] = {
    {0x14, "dsllv"},  {0x16, "dsrlv"},  {0x17, "dsrav"}, {0x1C, "dmult"}, {0x1D, "dmultu"},
    {0x1E, "ddiv"},   {0x1F, "ddivu"},  {0x2C, "dadd"},  {0x2D, "daddu"}, {0x2E, "dsub"},
    {0x2F, "dsubu"},  {0x30, "tge"},    {0x31, "tgeu"},  {0x32, "tlt"},   {0x33, "tltu"},
    {0x34, "teq"},    {0x36, "tne"},    {0x38, "dsll"},  {0x3A, "dsrl"},  {0x3B, "dsra"},
    {0x3C, "dsll32"}, {0x3E, "dsrl32"}, {0x3F, "dsra32"}};
// The immediate traps, by REGIMM rt.
constexpr Named kRegisterImmediateNames[] = {{0x08, "tgei"},  {0x09, "tgeiu"}, {0x0A, "tlti"},
                                             {0x0B, "tltiu"}, {0x0C, "teqi"},  {0x0E, "tnei"}};
// The 64-bit loads, stores and immediate arithmetic, and the double loads and stores, by opcode.
constexpr Named kOpcodeNames[] = {{0x18, "daddi"}, {0x19, "daddiu"}, {0x1A, "ldl"}, {0x1B, "ldr"},
                                  {0x27, "lwu"},   {0x2C, "sdl"},    {0x2D, "sdr"}, {0x34, "lld"},
                                  {0x35, "ldc1"},  {0x37, "ld"},     {0x3C, "scd"}, {0x3D, "sdc1"},
                                  {0x3F, "sd"}};
// Coprocessor-0 moves by rs, and its operations by function; any other is named "cop0".
constexpr Named kCoprocessor0Moves[] = {
    {0x00, "mfc0"}, {0x01, "dmfc0"}, {0x04, "mtc0"}, {0x05, "dmtc0"}};
constexpr Named kCoprocessor0Operations[] = {{0x01, "tlbr"}, {0x02, "tlbwi"}, {0x06, "tlbwr"},
                                             {0x08, "tlbp"}, {0x18, "eret"},  {0x20, "wait"}};
// Double-precision operations by function; any other is named "cop1.d".
constexpr Named kDoubleNames[] = {
    {0x00, "add.d"},     {0x01, "sub.d"},     {0x02, "mul.d"},    {0x03, "div.d"},
    {0x04, "sqrt.d"},    {0x05, "abs.d"},     {0x06, "mov.d"},    {0x07, "neg.d"},
    {0x08, "round.l.d"}, {0x09, "trunc.l.d"}, {0x0A, "ceil.l.d"}, {0x0B, "floor.l.d"},
    {0x0C, "round.w.d"}, {0x0D, "trunc.w.d"}, {0x0E, "ceil.w.d"}, {0x0F, "floor.w.d"},
    {0x11, "movcf.d"},   {0x12, "movz.d"},    {0x13, "movn.d"},   {0x20, "cvt.s.d"},
    {0x24, "cvt.w.d"},   {0x25, "cvt.l.d"},   {0x30, "c.f.d"},    {0x31, "c.un.d"},
    {0x32, "c.eq.d"},    {0x33, "c.ueq.d"},   {0x34, "c.olt.d"},  {0x35, "c.ult.d"},
    {0x36, "c.ole.d"},   {0x37, "c.ule.d"},   {0x38, "c.sf.d"},   {0x39, "c.ngle.d"},
    {0x3A, "c.seq.d"},   {0x3B, "c.ngl.d"},   {0x3C, "c.lt.d"},   {0x3D, "c.nge.d"},
    {0x3E, "c.le.d"},    {0x3F, "c.ngt.d"}};
// Single and word operations whose result is a double or a long, by function.
constexpr Named kSingleNames[] = {{0x08, "round.l.s"}, {0x09, "trunc.l.s"}, {0x0A, "ceil.l.s"},
                                  {0x0B, "floor.l.s"}, {0x21, "cvt.d.s"},   {0x25, "cvt.l.s"}};
constexpr Named kWordNames[] = {{0x21, "cvt.d.w"}};
// Long operations by function; any other is named "cop1.l".
constexpr Named kLongNames[] = {{0x20, "cvt.s.l"}, {0x21, "cvt.d.l"}};
// The FPU's 64-bit moves, by rs.
constexpr Named kCoprocessor1Moves[] = {{0x01, "dmfc1"}, {0x05, "dmtc1"}};

constexpr std::uint32_t kSpecial = 0x00;
constexpr std::uint32_t kRegisterImmediate = 0x01;
constexpr std::uint32_t kCoprocessor0 = 0x10;
constexpr std::uint32_t kCoprocessor1 = 0x11;
constexpr std::uint32_t kCache = 0x2F;
constexpr std::uint32_t kCoprocessorOperation = 0x10;  // rs bit of cop0 operations (CO)

// Coprocessor-1 formats, in rs.
constexpr std::uint32_t kSingle = 0x10;
constexpr std::uint32_t kDouble = 0x11;
constexpr std::uint32_t kWord = 0x14;
constexpr std::uint32_t kLong = 0x15;

std::uint32_t Opcode(std::uint32_t word) { return word >> 26; }
std::uint32_t Rs(std::uint32_t word) { return (word >> 21) & 0x1F; }
std::uint32_t Rt(std::uint32_t word) { return (word >> 16) & 0x1F; }
std::uint32_t Function(std::uint32_t word) { return word & 0x3F; }

const char* NameOf(std::span<const Named> names, std::uint32_t code,
                   const char* otherwise = nullptr) {
  for (const Named& named : names) {
    if (named.code == code) return named.name;
  }
  return otherwise;
}

const char* Coprocessor0Name(std::uint32_t word) {
  if ((Rs(word) & kCoprocessorOperation) != 0) {
    return NameOf(kCoprocessor0Operations, Function(word), "cop0");
  }
  return NameOf(kCoprocessor0Moves, Rs(word), "cop0");
}

// The FPU holds single-precision values only: nothing may read or make a double or a long.
const char* Coprocessor1Name(std::uint32_t word) {
  switch (Rs(word)) {
    case kSingle:
      return NameOf(kSingleNames, Function(word));
    case kDouble:
      return NameOf(kDoubleNames, Function(word), "cop1.d");
    case kWord:
      return NameOf(kWordNames, Function(word));
    case kLong:
      return NameOf(kLongNames, Function(word), "cop1.l");
    default:
      return NameOf(kCoprocessor1Moves, Rs(word));
  }
}

std::optional<ForbiddenInstruction> Lacks(const char* mnemonic) {
  if (mnemonic == nullptr) return std::nullopt;
  return ForbiddenInstruction{mnemonic, Why::kLacks};
}

}  // namespace

std::optional<ForbiddenInstruction> FindForbidden(std::uint32_t word) {
  switch (Opcode(word)) {
    case kSpecial:
      return Lacks(NameOf(kSpecialNames, Function(word)));
    case kRegisterImmediate:
      return Lacks(NameOf(kRegisterImmediateNames, Rt(word)));
    case kCoprocessor0:
      return ForbiddenInstruction{Coprocessor0Name(word), Why::kPrivileged};
    case kCoprocessor1:
      return Lacks(Coprocessor1Name(word));
    case kCache:
      return ForbiddenInstruction{"cache", Why::kPrivileged};
    default:
      return Lacks(NameOf(kOpcodeNames, Opcode(word)));
  }
}

std::string_view Explain(ForbiddenInstruction::Why why) {
  return why == Why::kLacks ? "an instruction the console's CPU lacks"
                            : "an instruction a user module may not run";
}

std::string FaultReason(const ForbiddenInstruction& instruction) {
  constexpr std::string_view kArticle = "an ";
  return std::string(Explain(instruction.why).substr(kArticle.size())) + ": " +
         instruction.mnemonic;
}

}  // namespace host
