/*
 * These are the graphics engine services for display lists: enqueueing a list, moving a list's
 * stall address, and waiting for one list or for the whole queue. Addresses go to the engine as
 * guest addresses, and AddressOf tells null and unmapped pointers apart. Both waits go through
 * Sync, which runs the engine before each check, so a list may finish inside the call itself. A
 * wait by a console module's thread is spread over frames by blocking for one vertical blank and
 * having the machine repeat the call.
 */
#include "common/hex_text.h"
#include "console/errors.h"
#include "console/ge.h"
#include "console/ge_memory.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

// A null pointer gives 0 and an unmapped one gives 0xFFFFFFFF, so callers can accept a null stall
// but refuse an unmapped one.
std::uint32_t AddressOf(Machine& machine, const void* pointer) {
  if (pointer == nullptr) return 0;
  return machine.memory().AddressFromGuestPointer(pointer).value_or(0xFFFFFFFF);
}

// The state `state` gives once the engine has run what it can. Asking (mode 1) returns it at
// once. Waiting (mode 0) returns when it is done: a native thread waits frame by frame, a console
// module's thread makes the call again in the next frame. A wait for a list stalled at its own
// stall address, which only the waiting module can move, would never end on the console: the
// module is stopped there.
template <typename State>
int Sync(const char* service, int mode, State state) {
  const Context& context = CurrentContext();
  Machine& machine = *context.machine;
  for (;;) {
    // Running the engine first means the state checked next includes the work done by this call.
    machine.engine().Run();
    const int now = state();
    // The wait stops on done, on a negative state, when polling in mode 1, or when there is no
    // thread to block.
    if (now == kGeListDone || now < 0 || mode == 1 || context.thread == nullptr) return now;
    const auto stalled = machine.engine().StalledHead();
    // Only a stall owned by the caller's own core owner stops the module; a list stalled by
    // another owner is waited for as usual.
    if (stalled && context.module != nullptr && stalled->owner == context.module->coreOwner) {
      machine.StopAtServiceCall(*context.module, std::string(service) +
                                                     " would wait for ever: list " +
                                                     std::to_string(stalled->id) +
                                                     " is stalled at " + HexWord(stalled->stall));
      throw ThreadEnd{};
    }
    machine.scheduler().Block(*context.thread, OneVblank());
    // A console module's thread returns this pass's state now, and the repeated call checks again
    // in the next frame. A native thread loops in place.
    if (context.thread->OnMipsCore()) {
      machine.RepeatCallAfterVblank();
      return now;
    }
  }
}

}  // namespace

CONSOLE_API int sceGeListEnQueue(const void* list, void* stall, int callbackId, void* /*options*/) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const std::uint32_t start = AddressOf(*machine, list);
  const std::uint32_t stallAddress = AddressOf(*machine, stall);
  int result = kErrorIllegalAddress;
  // The list address must be non-null and mapped, while the stall may be null but not unmapped.
  // The callback id is only traced, and the options are ignored.
  if (start != 0 && start != 0xFFFFFFFF && stallAddress != 0xFFFFFFFF) {
    const Module* module = CurrentContext().module;
    const auto writer = module != nullptr && module->onMipsCore
                            ? GraphicsEngine::Writer::kConsoleModule
                            : GraphicsEngine::Writer::kHost;
    result = machine->engine().Enqueue(start, stallAddress, writer,
                                       module != nullptr ? module->coreOwner : -1);
  }
  return machine->Report("sceGeListEnQueue", {start, stallAddress, callbackId}, result, true);
}

CONSOLE_API int sceGeListUpdateStallAddr(int listId, void* stall) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const std::uint32_t stallAddress = AddressOf(*machine, stall);
  // A null stall is passed on as 0; only an unmapped one is refused.
  const int result = stallAddress == 0xFFFFFFFF
                         ? kErrorIllegalAddress
                         : machine->engine().UpdateStall(listId, stallAddress);
  return machine->Report("sceGeListUpdateStallAddr", {listId, stallAddress}, result, true);
}

CONSOLE_API int sceGeListSync(int listId, int mode) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (mode != 0 && mode != 1)
    return machine->Report("sceGeListSync", {listId, mode}, kErrorInvalid, false);
  const int state = Sync("sceGeListSync", mode, [&] { return machine->engine().State(listId); });
  // Only a done state is recorded with SeenDone; other states leave the queued reads as they are.
  if (state == kGeListDone) machine->engine().queuedReads().SeenDone(listId);
  return machine->Report("sceGeListSync", {listId, mode}, state, false);
}

CONSOLE_API int sceGeDrawSync(int mode) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  if (mode != 0 && mode != 1) return machine->Report("sceGeDrawSync", {mode}, kErrorInvalid, false);
  const int state = Sync("sceGeDrawSync", mode, [&] { return machine->engine().QueueState(); });
  // SeenAllDone is called only once the whole queue has reported done.
  if (state == kGeListDone) machine->engine().queuedReads().SeenAllDone();
  return machine->Report("sceGeDrawSync", {mode}, state, false);
}

CONSOLE_API void* sceGeEdramGetAddr() {
  if (Machine* machine = CallingMachine()) {
    machine->Report("sceGeEdramGetAddr", std::span<const TraceArgument>(),
                    static_cast<int>(kVramAddress), false);
  }
  // The fixed VRAM address is returned as a pointer value even without a machine; only the trace
  // needs one.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(kVramAddress));
}

namespace {

void EdramGetAddr(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(sceGeEdramGetAddr())));
}

void ListEnQueue(GuestCall& call) {
  bool listMapped = false;
  bool stallMapped = false;
  const void* list = call.Address(0, listMapped);
  void* stall = call.Address(1, stallMapped);
  // Zero words pass through as null pointers, and any nonzero word that cannot be mapped fails as
  // a bad address.
  if ((!listMapped && call.Word(0) != 0) || (!stallMapped && call.Word(1) != 0)) {
    return call.FailBadAddress(3);
  }
  call.Return(sceGeListEnQueue(list, stall, call.Int(2), nullptr));
}

void ListUpdateStallAddr(GuestCall& call) {
  bool mapped = false;
  void* stall = call.Address(1, mapped);
  // The stall is argument word 1, after the list id.
  if (!mapped && call.Word(1) != 0) return call.FailBadAddress(2);
  call.Return(sceGeListUpdateStallAddr(call.Int(0), stall));
}

void ListSync(GuestCall& call) { call.Return(sceGeListSync(call.Int(0), call.Int(1))); }

void DrawSync(GuestCall& call) { call.Return(sceGeDrawSync(call.Int(0))); }

}  // namespace

namespace host {

// The table is static, so the span stays valid for the whole program.
std::span<const ServiceRow> GeServices() {
  static constexpr ServiceRow kRows[] = {
      {"sceGe_user", "sceGeEdramGetAddr", EdramGetAddr},
      {"sceGe_user", "sceGeListEnQueue", ListEnQueue},
      {"sceGe_user", "sceGeListUpdateStallAddr", ListUpdateStallAddr},
      {"sceGe_user", "sceGeListSync", ListSync},
      {"sceGe_user", "sceGeDrawSync", DrawSync},
  };
  return kRows;
}

}  // namespace host
