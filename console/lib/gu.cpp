// The GU library builds its list words in the caller's buffer with the CPU; only queueing and
// stall moves reach the engine, through the sceGe services.
#include "console/gu.h"

#include "address_seam.h"
#include "console/cache.h"
#include "console/ge.h"
#include "ge_commands.h"

namespace {

constexpr std::uint32_t kDefaults[] = {
    0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3, 0x36001010,
    0x53000007, 0x5B3F8000, 0x483F8000, 0x493F8000,
};

struct GuState {
  std::uint32_t* listStart;
  std::uint32_t* current;      // null outside a list
  std::uint32_t* writtenBack;  // the engine may read the list up to here
  int listId;
  bool defaultsEmitted;
};

GuState gGu = {nullptr, nullptr, nullptr, -1, false};

void Emit(std::uint32_t word) { *gGu.current++ = word; }

void Emit(ge::Command command, std::uint32_t argument) { Emit(ge::Word(command, argument)); }

constexpr std::uintptr_t kCacheLine = 64;

// The engine reads memory, not the CPU's cache: everything stored since the last writeback goes
// out, in whole lines, before the stall address lets the engine read it.
void LetEngineRun() {
  const std::uintptr_t start =
      reinterpret_cast<std::uintptr_t>(gGu.writtenBack) & ~(kCacheLine - 1);
  const std::uintptr_t end =
      (reinterpret_cast<std::uintptr_t>(gGu.current) + kCacheLine - 1) & ~(kCacheLine - 1);
  sceKernelDcacheWritebackRange(reinterpret_cast<const void*>(start),
                                static_cast<SceUInt>(end - start));
  gGu.writtenBack = gGu.current;
  if (gGu.listId >= 0) sceGeListUpdateStallAddr(gGu.listId, gGu.current);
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
      return -1;
  }
}

void SetState(int state, std::uint32_t on) {
  const int command = StateCommand(state);
  if (gGu.current != nullptr && command >= 0) Emit(static_cast<ge::Command>(command), on);
}

}  // namespace

void sceGuStart(int mode, void* list) {
  if (list == nullptr) return;
  gGu.listStart = static_cast<std::uint32_t*>(list);
  gGu.current = gGu.listStart;
  gGu.writtenBack = gGu.listStart;
  gGu.listId = mode == kGuDirect ? sceGeListEnQueue(list, list, 0, nullptr) : -1;
  if (!gGu.defaultsEmitted) {
    for (std::uint32_t word : kDefaults) Emit(word);
    gGu.defaultsEmitted = true;
  }
}

int sceGuFinish() {
  if (gGu.current == nullptr) return 0;
  Emit(ge::kFinish, 0);
  Emit(ge::kEnd, 0);
  LetEngineRun();
  const int size = static_cast<int>(reinterpret_cast<std::uintptr_t>(gGu.current) -
                                    reinterpret_cast<std::uintptr_t>(gGu.listStart));
  gGu.current = nullptr;
  return size;
}

int sceGuListId() { return gGu.listId; }

void sceGuEnable(int state) { SetState(state, 1); }

void sceGuDisable(int state) { SetState(state, 0); }

void sceGuLogicalOp(int operation) {
  if (gGu.current != nullptr) Emit(ge::kLogicOp, static_cast<std::uint32_t>(operation) & 0xF);
}

void sceGuBlendFunc(int equation, int source, int destination, unsigned int sourceFix,
                    unsigned int destinationFix) {
  if (gGu.current == nullptr) return;
  Emit(ge::kAlpha, static_cast<std::uint32_t>(source | (destination << 4) | (equation << 8)));
  Emit(ge::kSourceFix, sourceFix);
  Emit(ge::kDestinationFix, destinationFix);
}

void* sceGuGetMemory(int size) {
  if (gGu.current == nullptr || size < 0) return nullptr;
  const std::uint32_t words = (static_cast<std::uint32_t>(size) + 3) / 4;
  std::uint32_t* block = gGu.current + 2;
  const std::uint32_t after = seam::GuestAddressOf(block) + words * 4;
  Emit(ge::kBase, (after >> 8) & 0x0F0000);
  Emit(ge::kJump, after & 0xFFFFFF);
  // The caller fills the block after this: it is written back with the next commands, not now.
  gGu.current = block + words;
  return block;
}

void sceGuDrawArray(int primitive, int vertexType, int count, const void* indices,
                    const void* vertices) {
  if (gGu.current == nullptr) return;
  Emit(ge::kVtype, static_cast<std::uint32_t>(vertexType));
  if (indices != nullptr) {
    const std::uint32_t address = seam::GuestAddressOf(indices);
    Emit(ge::kBase, (address >> 8) & 0x0F0000);
    Emit(ge::kIaddr, address & 0xFFFFFF);
  }
  const std::uint32_t address = seam::GuestAddressOf(vertices);
  Emit(ge::kBase, (address >> 8) & 0x0F0000);
  Emit(ge::kVaddr, address & 0xFFFFFF);
  Emit(ge::kPrim, (static_cast<std::uint32_t>(primitive & 7) << 16) |
                      (static_cast<std::uint32_t>(count) & 0xFFFF));
  LetEngineRun();
}
