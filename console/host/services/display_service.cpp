/*
 * These are the display services: the screen mode, the frame buffer shown now or at the next
 * frame, the vertical-blank wait and the frame count. Native modules call the CONSOLE_API
 * functions directly. The wrappers in DisplayServices decode a console module's arguments, map its
 * addresses and write 32-bit results back. Frame buffers are stored as guest addresses in the
 * machine's current and pending display records.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/display.h"
#include "console/errors.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

CONSOLE_API int sceDisplaySetMode(int mode, int width, int height) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // Only mode 0 at the screen's own size is accepted. Nothing is stored either way; the call just
  // returns 0 or kErrorInvalid.
  const bool valid = mode == 0 && width == kScreenWidth && height == kScreenHeight;
  return machine->Report("sceDisplaySetMode", {mode, width, height}, valid ? 0 : kErrorInvalid,
                         true);
}

CONSOLE_API int sceDisplaySetFrameBuf(void* topAddress, int bufferWidth, int pixelFormat,
                                      int sync) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const auto address = machine->memory().AddressFromGuestPointer(topAddress);
  // An address that cannot be translated is traced as 0.
  const std::uint32_t shown = address.value_or(0);
  int result = 0;
  if (!address || !VramOffset(*address)) {
    result = kErrorIllegalAddress;
  } else if (bufferWidth < kScreenWidth || bufferWidth > 1024 || bufferWidth % 64 != 0 ||
             pixelFormat < 0 || pixelFormat > 3 ||
             (sync != kDisplaySetBufImmediate && sync != kDisplaySetBufNextFrame)) {
    result = kErrorInvalid;
  } else {
    const DisplayState state{*address, bufferWidth, static_cast<PixelFormat>(pixelFormat)};
    // Immediate replaces what is shown now; the next-frame choice is stored as pending in its
    // place.
    if (sync == kDisplaySetBufImmediate) {
      machine->display() = state;
    } else {
      machine->SetPendingDisplay(state);
    }
  }
  return machine->Report("sceDisplaySetFrameBuf", {shown, bufferWidth, pixelFormat, sync}, result,
                         true);
}

CONSOLE_API int sceDisplayGetFrameBuf(void** topAddress, int* bufferWidth, int* pixelFormat,
                                      int sync) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (topAddress == nullptr || bufferWidth == nullptr || pixelFormat == nullptr ||
      (sync != kDisplaySetBufImmediate && sync != kDisplaySetBufNextFrame)) {
    return machine->Report("sceDisplayGetFrameBuf", {sync}, kErrorIllegalArgument, false);
  }
  // The sync argument chooses between the buffer shown now and the one set for the next frame.
  const DisplayState& state =
      sync == kDisplaySetBufImmediate ? machine->display() : machine->pendingDisplay();
  *topAddress = reinterpret_cast<void*>(static_cast<std::uintptr_t>(state.frameAddress));
  *bufferWidth = state.bufferWidth;
  *pixelFormat = static_cast<int>(state.format);
  return machine->Report("sceDisplayGetFrameBuf", {sync}, 0, false);
}

CONSOLE_API int sceDisplayWaitVblankStart() {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  // Block returns once the thread's wait for one vertical blank is over, and only then is the call
  // reported.
  context.machine->scheduler().Block(*context.thread, OneVblank());
  return context.machine->Report("sceDisplayWaitVblankStart", std::span<const TraceArgument>(), 0,
                                 false);
}

CONSOLE_API int sceDisplayGetVcount() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // A negative frame number is reported and returned as 0.
  return machine->Report("sceDisplayGetVcount", std::span<const TraceArgument>(),
                         std::max(machine->Frame(), 0), false);
}

namespace {

void GetVcount(GuestCall& call) { call.Return(static_cast<std::uint32_t>(sceDisplayGetVcount())); }

void WaitVblankStart(GuestCall& call) { call.Return(sceDisplayWaitVblankStart()); }

void SetMode(GuestCall& call) {
  call.Return(sceDisplaySetMode(call.Int(0), call.Int(1), call.Int(2)));
}

void SetFrameBuf(GuestCall& call) {
  // A zero word is passed on as null, so the service answers with kErrorIllegalAddress; a nonzero
  // word that cannot be mapped fails as a bad address.
  bool mapped = false;
  void* top = call.Address(0, mapped);
  if (!mapped && call.Word(0) != 0) return call.FailBadAddress(4);
  call.Return(sceDisplaySetFrameBuf(top, call.Int(1), call.Int(2), call.Int(3)));
}

void GetFrameBuf(GuestCall& call) {
  // The module's three outputs are 32-bit words; the service fills host-sized ones.
  void* outputs[3];
  for (int i = 0; i < 3; ++i) {
    // Each nonzero word must map 4 writable bytes, and a zero word becomes null.
    outputs[i] = call.Word(i) != 0 ? call.Output(i, 4) : nullptr;
    if (call.Word(i) != 0 && outputs[i] == nullptr) return call.FailBadAddress(4);
  }
  void* top = nullptr;
  int width = 0;
  int format = 0;
  const int result = sceDisplayGetFrameBuf(outputs[0] != nullptr ? &top : nullptr,
                                           outputs[1] != nullptr ? &width : nullptr,
                                           outputs[2] != nullptr ? &format : nullptr, call.Int(3));
  // The service returns 0 only when all three pointers are non-null, so all three outputs are
  // mapped here. The address fits in 32 bits because the service stored a guest address.
  if (result == 0) {
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(top));
    std::memcpy(outputs[0], &address, 4);
    std::memcpy(outputs[1], &width, 4);
    std::memcpy(outputs[2], &format, 4);
  }
  call.Return(result);
}

}  // namespace

namespace host {

// The table is static, so the span stays valid for the whole program.
std::span<const ServiceRow> DisplayServices() {
  static constexpr ServiceRow kRows[] = {
      {"sceDisplay", "sceDisplayWaitVblankStart", WaitVblankStart},
      {"sceDisplay", "sceDisplaySetMode", SetMode},
      {"sceDisplay", "sceDisplaySetFrameBuf", SetFrameBuf},
      {"sceDisplay", "sceDisplayGetFrameBuf", GetFrameBuf},
      {"sceDisplay", "sceDisplayGetVcount", GetVcount},
  };
  return kRows;
}

}  // namespace host
