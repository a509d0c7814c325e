// The GU library builds its list words straight into the caller's buffer, as it does on the
// console; only queueing and stall moves go through the engine's services.
#include <cstring>

#include "console/ge.h"
#include "console/gu.h"
#include "ge_commands.h"
#include "services_common.h"

using namespace host;

namespace {

// Words written at the head of the first list each module starts; defaultsEmitted keeps them from
// being written again for that module.
constexpr std::uint32_t kDefaults[] = {
    0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3, 0x36001010,
    0x53000007, 0x5B3F8000, 0x483F8000, 0x493F8000,
};

// Null outside sceGuStart to sceGuFinish, as sceGuFinish clears current; GU calls then do nothing.
GuState* CallingGu() {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.module == nullptr) return nullptr;
  GuState* gu = &context.module->gu;
  return gu->current != nullptr ? gu : nullptr;
}

void Emit(GuState& gu, std::uint32_t word) {
  // memcpy writes the word whatever the alignment of current; the caller's buffer must have room.
  std::memcpy(gu.current, &word, 4);
  gu.current += 4;
}

void Emit(GuState& gu, ge::Command command, std::uint32_t argument) {
  Emit(gu, ge::Word(command, argument));
}

// The guest address the engine will see for a pointer into the list's memory.
std::uint32_t GuestAddress(const void* pointer) {
  // A pointer outside guest memory gives 0.
  return CallingMachine()->memory().AddressFromGuestPointer(pointer).value_or(0);
}

void LetEngineRun(GuState& gu) {
  // Only a directly queued list has an id; moving its stall to current lets the engine read what
  // has been written so far.
  if (gu.listId >= 0) sceGeListUpdateStallAddr(gu.listId, gu.current);
}

int StateCommand(int state) {
  switch (state) {
    case kGuDepthTest:
      return ge::kDepthTestEnable;
    case kGuBlend:
      return ge::kBlendEnable;
    case kGuTexture2D:
      return ge::kTextureEnable;
    case kGuColorLogicOp:
      return ge::kLogicOpEnable;
    default:
      // -1 marks a state with no command here, which SetState skips.
      return -1;
  }
}

void SetState(int state, std::uint32_t on) {
  GuState* gu = CallingGu();
  const int command = StateCommand(state);
  if (gu != nullptr && command >= 0) Emit(*gu, static_cast<ge::Command>(command), on);
}

}  // namespace

CONSOLE_API void sceGuStart(int mode, void* list) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.module == nullptr || list == nullptr) return;
  GuState& gu = context.module->gu;
  gu.listStart = static_cast<std::uint8_t*>(list);
  gu.current = gu.listStart;
  gu.listId = -1;
  // Queued with its stall at the list's start, so the engine reads nothing until the first
  // LetEngineRun; in other modes listId stays -1 and the list is only built.
  if (mode == kGuDirect) gu.listId = sceGeListEnQueue(list, list, 0, nullptr);
  if (!gu.defaultsEmitted) {
    for (std::uint32_t word : kDefaults) Emit(gu, word);
    gu.defaultsEmitted = true;
  }
}

CONSOLE_API int sceGuFinish() {
  GuState* gu = CallingGu();
  if (gu == nullptr) return 0;
  Emit(*gu, ge::kFinish, 0);
  Emit(*gu, ge::kEnd, 0);
  LetEngineRun(*gu);
  // The size in bytes: a first list holding only the defaults, FINISH and END is 11 words, 44
  // bytes.
  const int size = static_cast<int>(gu->current - gu->listStart);
  gu->current = nullptr;
  return size;
}

CONSOLE_API void sceGuEnable(int state) { SetState(state, 1); }

CONSOLE_API void sceGuDisable(int state) { SetState(state, 0); }

CONSOLE_API void sceGuLogicalOp(int operation) {
  if (GuState* gu = CallingGu())
    Emit(*gu, ge::kLogicOp, static_cast<std::uint32_t>(operation) & 0xF);
}

CONSOLE_API void sceGuBlendFunc(int equation, int source, int destination, unsigned int sourceFix,
                                unsigned int destinationFix) {
  GuState* gu = CallingGu();
  if (gu == nullptr) return;
  // Source factor in bits 0 to 3, destination in bits 4 to 7, equation from bit 8, as RowPainter
  // reads them: source 2, destination 3 and equation 0 give 0x32.
  Emit(*gu, ge::kAlpha, static_cast<std::uint32_t>(source | (destination << 4) | (equation << 8)));
  Emit(*gu, ge::kSourceFix, sourceFix);
  Emit(*gu, ge::kDestinationFix, destinationFix);
}

CONSOLE_API void* sceGuGetMemory(int size) {
  GuState* gu = CallingGu();
  if (gu == nullptr || size < 0) return nullptr;
  const std::uint32_t rounded = (static_cast<std::uint32_t>(size) + 3) & ~3u;
  // The block follows the 8 bytes of BASE and JUMP inside the list, and the engine jumps over it:
  // size 10 rounds to 12, and the target is the block's address plus 12.
  std::uint8_t* block = gu->current + 8;
  const std::uint32_t after = GuestAddress(block) + rounded;
  // BASE carries bits 24 to 27 of the target in its bits 16 to 19 and JUMP the low 24 bits, the
  // split QueuedReads::Hand undoes for VADDR.
  Emit(*gu, ge::kBase, (after >> 8) & 0x0F0000);
  Emit(*gu, ge::kJump, after & 0xFFFFFF);
  gu->current = block + rounded;
  LetEngineRun(*gu);
  return block;
}

CONSOLE_API void sceGuDrawArray(int primitive, int vertexType, int count, const void* indices,
                                const void* vertices) {
  GuState* gu = CallingGu();
  if (gu == nullptr) return;
  Emit(*gu, ge::kVtype, static_cast<std::uint32_t>(vertexType));
  if (indices != nullptr) {
    const std::uint32_t address = GuestAddress(indices);
    Emit(*gu, ge::kBase, (address >> 8) & 0x0F0000);
    Emit(*gu, ge::kIaddr, address & 0xFFFFFF);
  }
  const std::uint32_t address = GuestAddress(vertices);
  Emit(*gu, ge::kBase, (address >> 8) & 0x0F0000);
  Emit(*gu, ge::kVaddr, address & 0xFFFFFF);
  // Primitive in bits 16 to 18, count in the low 16 bits.
  Emit(*gu, ge::kPrim,
       (static_cast<std::uint32_t>(primitive & 7) << 16) |
           (static_cast<std::uint32_t>(count) & 0xFFFF));
  LetEngineRun(*gu);
}
