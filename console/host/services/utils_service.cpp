#include "console/cache.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

// What a console module stored through the data cache reaches memory, where the engine and the
// display read it. A native module's own memory has no cache to write back.
CONSOLE_API void sceKernelDcacheWritebackAll() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  machine->memory().WritebackAll();
  machine->Report("sceKernelDcacheWritebackAll", std::span<const TraceArgument>(), 0, false);
}

CONSOLE_API void sceKernelDcacheWritebackRange(const void* address, SceUInt size) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  const auto guest = machine->memory().AddressFromGuestPointer(address);
  if (guest) machine->memory().Writeback(*guest, size);
  machine->Report("sceKernelDcacheWritebackRange", {guest.value_or(0), size}, 0, false);
}

namespace {

void WritebackAll(GuestCall& /*call*/) { sceKernelDcacheWritebackAll(); }

// Nothing is read or written through the range: lines outside guest memory are simply not there.
void WritebackRange(GuestCall& call) {
  call.machine().memory().Writeback(call.Word(0), call.Word(1));
  call.machine().Report("sceKernelDcacheWritebackRange", {call.Word(0), call.Word(1)}, 0, false);
}

}  // namespace

namespace host {

std::span<const ServiceRow> UtilsServices() {
  static constexpr ServiceRow kRows[] = {
      {"UtilsForUser", "sceKernelDcacheWritebackAll", WritebackAll},
      {"UtilsForUser", "sceKernelDcacheWritebackRange", WritebackRange},
  };
  return kRows;
}

}  // namespace host
