#include "cpu/forbidden_instruction.h"

#include <span>

#include "common/hex_text.h"

namespace host {

namespace {

using Why = ForbiddenInstruction::Why;

struct Named {
  std::uint32_t code;
  const char* name;
};

// The trap family and the 64-bit shifts and divisions, by SPECIAL function; the console's own
// instructions take the other functions where MIPS64 has 64-bit forms.
constexpr Named kSpecialNames[] = {
    {0x14, "dsllv"}, {0x1E, "ddiv"}, {0x1F, "ddivu"},  {0x30, "tge"},    {0x31, "tgeu"},
    {0x32, "tlt"},   {0x33, "tltu"}, {0x34, "teq"},    {0x36, "tne"},    {0x38, "dsll"},
    {0x3A, "dsrl"},  {0x3B, "dsra"}, {0x3C, "dsll32"}, {0x3E, "dsrl32"}, {0x3F, "dsra32"}};
// The immediate traps and synci, by REGIMM rt.
constexpr Named kRegisterImmediateNames[] = {{0x08, "tgei"},  {0x09, "tgeiu"}, {0x0A, "tlti"},
                                             {0x0B, "tltiu"}, {0x0C, "teqi"},  {0x0E, "tnei"},
                                             {0x1F, "synci"}};
// The 64-bit loads and stores the vector unit does not take, and ldc1, by opcode.
constexpr Named kOpcodeNames[] = {{0x1A, "ldl"}, {0x1B, "ldr"},  {0x27, "lwu"}, {0x2C, "sdl"},
                                  {0x2D, "sdr"}, {0x35, "ldc1"}, {0x37, "ld"}};
// The vector unit's opcodes, where MIPS64 has daddi, daddiu, lld, ldc2, scd, sdc1, sdc2 and sd.
constexpr std::uint32_t kVectorOpcodes[] = {0x18, 0x19, 0x34, 0x36, 0x3C, 0x3D, 0x3E, 0x3F};
// MIPS32 SPECIAL2 by function; any other is named "special2".
constexpr Named kSpecial2Names[] = {{0x00, "madd (MIPS32 encoding)"},
                                    {0x01, "maddu (MIPS32 encoding)"},
                                    {0x02, "mul"},
                                    {0x04, "msub (MIPS32 encoding)"},
                                    {0x05, "msubu (MIPS32 encoding)"},
                                    {0x20, "clz (MIPS32 encoding)"},
                                    {0x21, "clo (MIPS32 encoding)"},
                                    {0x3F, "sdbbp"}};
// COP1X by function; any other is named "cop1x".
constexpr Named kCop1xNames[] = {
    {0x00, "lwxc1"},  {0x01, "ldxc1"},   {0x05, "luxc1"},   {0x08, "swxc1"},   {0x09, "sdxc1"},
    {0x0D, "suxc1"},  {0x0F, "prefx"},   {0x20, "madd.s"},  {0x21, "madd.d"},  {0x28, "msub.s"},
    {0x29, "msub.d"}, {0x30, "nmadd.s"}, {0x31, "nmadd.d"}, {0x38, "nmsub.s"}, {0x39, "nmsub.d"}};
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
// Single operations the console's FPU lacks, by function: results in doubles or longs, the
// reciprocals and the conditional moves.
constexpr Named kSingleNames[] = {{0x08, "round.l.s"}, {0x09, "trunc.l.s"}, {0x0A, "ceil.l.s"},
                                  {0x0B, "floor.l.s"}, {0x12, "movz.s"},    {0x13, "movn.s"},
                                  {0x15, "recip.s"},   {0x16, "rsqrt.s"},   {0x21, "cvt.d.s"},
                                  {0x25, "cvt.l.s"}};
// The single-precision comparisons, by the low four bits of their function.
constexpr const char* kSingleComparisons[] = {
    "c.f.s",  "c.un.s",   "c.eq.s",  "c.ueq.s", "c.olt.s", "c.ult.s", "c.ole.s", "c.ule.s",
    "c.sf.s", "c.ngle.s", "c.seq.s", "c.ngl.s", "c.lt.s",  "c.nge.s", "c.le.s",  "c.ngt.s"};
constexpr Named kWordNames[] = {{0x21, "cvt.d.w"}};
// Long operations by function; any other is named "cop1.l".
constexpr Named kLongNames[] = {{0x20, "cvt.s.l"}, {0x21, "cvt.d.l"}};
// The FPU's 64-bit moves and high-half moves, by rs.
constexpr Named kCoprocessor1Moves[] = {
    {0x01, "dmfc1"}, {0x03, "mfhc1"}, {0x05, "dmtc1"}, {0x07, "mthc1"}};
constexpr const char* kBranchOnCondition[] = {"bc1f", "bc1t", "bc1fl", "bc1tl"};

// The console's own forms: SPECIAL function (or BSHFL sa for bitrev), operation, and the fields
// its known form leaves zero.
struct ConsoleForm {
  std::uint32_t code;
  ConsoleOperation operation;
  const char* name;
  std::uint32_t zeroFields;
};
constexpr std::uint32_t kRtAndSa = 0x001F07C0;
constexpr std::uint32_t kRdAndSa = 0x0000FFC0;
constexpr std::uint32_t kSa = 0x000007C0;
constexpr std::uint32_t kRsField = 0x03E00000;
constexpr ConsoleForm kSpecialForms[] = {
    {0x16, ConsoleOperation::kClz, "clz", kRtAndSa},
    {0x17, ConsoleOperation::kClo, "clo", kRtAndSa},
    {0x1C, ConsoleOperation::kMadd, "madd", kRdAndSa},
    {0x1D, ConsoleOperation::kMaddu, "maddu", kRdAndSa},
    {0x2C, ConsoleOperation::kMax, "max", kSa},
    {0x2D, ConsoleOperation::kMin, "min", kSa},
    {0x2E, ConsoleOperation::kMsub, "msub", kRdAndSa},
    {0x2F, ConsoleOperation::kMsubu, "msubu", kRdAndSa},
};
constexpr ConsoleForm kBitReverse = {0x14, ConsoleOperation::kBitrev, "bitrev", kRsField};

constexpr std::uint32_t kSpecial = 0x00;
constexpr std::uint32_t kRegisterImmediate = 0x01;
constexpr std::uint32_t kJump = 0x02;
constexpr std::uint32_t kJumpAndLink = 0x03;
constexpr std::uint32_t kCoprocessor0 = 0x10;
constexpr std::uint32_t kCoprocessor1 = 0x11;
constexpr std::uint32_t kCoprocessor2 = 0x12;
constexpr std::uint32_t kCop1x = 0x13;
constexpr std::uint32_t kSpecial2 = 0x1C;
constexpr std::uint32_t kSpecial3 = 0x1F;
constexpr std::uint32_t kCache = 0x2F;
constexpr std::uint32_t kPrefetch = 0x33;
constexpr std::uint32_t kCoprocessorOperation = 0x10;  // rs bit of cop0 operations (CO)
constexpr std::uint32_t kMoveOnCondition = 0x01;       // SPECIAL function of movf and movt
constexpr std::uint32_t kJumpRegister = 0x08;
constexpr std::uint32_t kJumpAndLinkRegister = 0x09;
constexpr std::uint32_t kHazardBarrier = 1u << 10;
constexpr std::uint32_t kByteShuffle = 0x20;  // SPECIAL3 function of bitrev, seb, seh, wsbh

// Coprocessor-1 formats, in rs.
constexpr std::uint32_t kBranchOnFpu = 0x08;  // also the coprocessor-2 branches
constexpr std::uint32_t kSingle = 0x10;
constexpr std::uint32_t kDouble = 0x11;
constexpr std::uint32_t kWord = 0x14;
constexpr std::uint32_t kLong = 0x15;
constexpr std::uint32_t kPairedSingle = 0x16;
constexpr std::uint32_t kSingleMoveOnCondition = 0x11;
constexpr std::uint32_t kFirstComparison = 0x30;

std::uint32_t Opcode(std::uint32_t word) { return word >> 26; }
std::uint32_t Rs(std::uint32_t word) { return (word >> 21) & 0x1F; }
std::uint32_t Rt(std::uint32_t word) { return (word >> 16) & 0x1F; }
std::uint32_t Sa(std::uint32_t word) { return (word >> 6) & 0x1F; }
std::uint32_t Function(std::uint32_t word) { return word & 0x3F; }
bool TrueBit(std::uint32_t word) { return ((word >> 16) & 1) != 0; }  // tf of movf/movt, bc1t

const char* NameOf(std::span<const Named> names, std::uint32_t code,
                   const char* otherwise = nullptr) {
  for (const Named& named : names) {
    if (named.code == code) return named.name;
  }
  return otherwise;
}

const ConsoleForm* ConsoleFormOf(std::uint32_t word) {
  if (Opcode(word) == kSpecial3) {
    return Function(word) == kByteShuffle && Sa(word) == kBitReverse.code ? &kBitReverse : nullptr;
  }
  if (Opcode(word) != kSpecial) return nullptr;
  for (const ConsoleForm& form : kSpecialForms) {
    if (form.code == Function(word)) return &form;
  }
  return nullptr;
}

const char* Coprocessor0Name(std::uint32_t word) {
  if ((Rs(word) & kCoprocessorOperation) != 0) {
    return NameOf(kCoprocessor0Operations, Function(word), "cop0");
  }
  return NameOf(kCoprocessor0Moves, Rs(word), "cop0");
}

std::optional<ForbiddenInstruction> Lacks(const char* mnemonic) {
  if (mnemonic == nullptr) return std::nullopt;
  return ForbiddenInstruction{mnemonic, Why::kLacks};
}

// The console's FPU has one condition code, 0.
std::optional<ForbiddenInstruction> OtherConditionCode(const char* mnemonic, std::uint32_t code) {
  if (code == 0) return std::nullopt;
  return ForbiddenInstruction{
      std::string(mnemonic) + " (condition code " + std::to_string(code) + ")", Why::kLacks};
}

// The FPU holds single-precision values only: nothing may read or make a double or a long.
std::optional<ForbiddenInstruction> Coprocessor1(std::uint32_t word) {
  switch (Rs(word)) {
    case kBranchOnFpu:
      return OtherConditionCode(kBranchOnCondition[(word >> 16) & 3], (word >> 18) & 7);
    case kSingle:
      if (Function(word) >= kFirstComparison) {
        return OtherConditionCode(kSingleComparisons[Function(word) & 0xF], (word >> 8) & 7);
      }
      if (Function(word) == kSingleMoveOnCondition)
        return Lacks(TrueBit(word) ? "movt.s" : "movf.s");
      return Lacks(NameOf(kSingleNames, Function(word)));
    case kDouble:
      return Lacks(NameOf(kDoubleNames, Function(word), "cop1.d"));
    case kWord:
      return Lacks(NameOf(kWordNames, Function(word)));
    case kLong:
      return Lacks(NameOf(kLongNames, Function(word), "cop1.l"));
    case kPairedSingle:
      return Lacks("cop1.ps");
    default:
      return Lacks(NameOf(kCoprocessor1Moves, Rs(word)));
  }
}

// A console instruction with a field set that its known form leaves zero: refused, not guessed.
std::optional<ForbiddenInstruction> UnknownForm(const ConsoleForm& form, std::uint32_t word) {
  if ((word & form.zeroFields) == 0) return std::nullopt;
  return ForbiddenInstruction{std::string(form.name) + " with fields its known form leaves zero",
                              Why::kUnsure};
}

std::optional<ForbiddenInstruction> Special(std::uint32_t word) {
  if (const ConsoleForm* form = ConsoleFormOf(word)) return UnknownForm(*form, word);
  switch (Function(word)) {
    case kMoveOnCondition:
      return Lacks(TrueBit(word) ? "movt" : "movf");
    case kJumpRegister:
    case kJumpAndLinkRegister:
      if ((word & kHazardBarrier) == 0) return std::nullopt;
      return ForbiddenInstruction{Function(word) == kJumpRegister ? "jr.hb" : "jalr.hb",
                                  Why::kUnsure};
    default:
      return Lacks(NameOf(kSpecialNames, Function(word)));
  }
}

bool IsVectorOpcode(std::uint32_t opcode) {
  for (const std::uint32_t vector : kVectorOpcodes) {
    if (vector == opcode) return true;
  }
  return false;
}

}  // namespace

std::optional<ForbiddenInstruction> FindForbidden(std::uint32_t word) {
  switch (Opcode(word)) {
    case kSpecial:
      return Special(word);
    case kRegisterImmediate:
      return Lacks(NameOf(kRegisterImmediateNames, Rt(word)));
    case kCoprocessor0:
      return ForbiddenInstruction{Coprocessor0Name(word), Why::kPrivileged};
    case kCoprocessor1:
      return Coprocessor1(word);
    case kCop1x:
      return Lacks(NameOf(kCop1xNames, Function(word), "cop1x"));
    case kSpecial2:
      return Lacks(NameOf(kSpecial2Names, Function(word), "special2"));
    case kSpecial3:
      if (const ConsoleForm* form = ConsoleFormOf(word)) return UnknownForm(*form, word);
      return std::nullopt;
    case kCache:
      return ForbiddenInstruction{"cache", Why::kPrivileged};
    case kPrefetch:
      return ForbiddenInstruction{"pref", Why::kUnsure};
    default:
      if (IsVectorOpcode(Opcode(word))) {
        return ForbiddenInstruction{"opcode " + Hex(Opcode(word)), Why::kVectorUnit};
      }
      return Lacks(NameOf(kOpcodeNames, Opcode(word)));
  }
}

std::string_view Explain(ForbiddenInstruction::Why why) {
  switch (why) {
    case Why::kLacks:
      return "an instruction the console's CPU lacks";
    case Why::kPrivileged:
      return "an instruction a user module may not run";
    case Why::kUnsure:
      return "an instruction the host console does not know the console's CPU to run";
    case Why::kVectorUnit:
      break;
  }
  return "a vector-unit instruction: the host console does not run the console's vector unit";
}

std::string FaultReason(const ForbiddenInstruction& instruction) {
  if (instruction.why == Why::kVectorUnit) {
    return "vector-unit instruction (" + instruction.mnemonic +
           "): the host console does not run the console's vector unit";
  }
  constexpr std::string_view kArticle = "an ";
  return std::string(Explain(instruction.why).substr(kArticle.size())) + ": " +
         instruction.mnemonic;
}

std::optional<ConsoleOperation> FindConsoleOperation(std::uint32_t word) {
  const ConsoleForm* form = ConsoleFormOf(word);
  if (form == nullptr || (word & form->zeroFields) != 0) return std::nullopt;
  return form->operation;
}

const char* NameOf(ConsoleOperation operation) {
  if (operation == kBitReverse.operation) return kBitReverse.name;
  for (const ConsoleForm& form : kSpecialForms) {
    if (form.operation == operation) return form.name;
  }
  return "";
}

bool HasDelaySlot(std::uint32_t word) {
  switch (Opcode(word)) {
    case kSpecial:
      return Function(word) == kJumpRegister || Function(word) == kJumpAndLinkRegister;
    case kRegisterImmediate:
      return (Rt(word) & 0x0C) == 0;  // bltz, bgez, their likely and linking forms
    case kJump:
    case kJumpAndLink:
      return true;
    case kCoprocessor1:
    case kCoprocessor2:
      return Rs(word) == kBranchOnFpu;
    default:
      // beq, bne, blez, bgtz and their likely forms.
      return (Opcode(word) >= 0x04 && Opcode(word) <= 0x07) ||
             (Opcode(word) >= 0x14 && Opcode(word) <= 0x17);
  }
}

}  // namespace host
