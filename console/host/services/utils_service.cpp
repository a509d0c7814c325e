#include <algorithm>

#include "console/cache.h"
#include "services/service_costs.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

enum class CacheWork { kWriteback, kInvalidate, kBoth };

// Every line of the range, as the console's kernel goes through them.
void ChargeRange(Machine& machine, std::uint64_t address, std::uint32_t size) {
  if (size == 0) return;
  const std::uint64_t first = address / kCacheLineSize;
  const std::uint64_t last = (address + size - 1) / kCacheLineSize;
  machine.ChargeWork((last - first + 1) * kCyclesPerCacheLine);
}

void ChargeWholeCache(Machine& machine, std::uint64_t linesWalked) {
  machine.ChargeWork(std::max(kLinesInCache, linesWalked) * kCyclesPerCacheLine);
}

void OnRange(Machine& machine, std::uint32_t address, std::uint32_t size, CacheWork work) {
  if (work != CacheWork::kInvalidate) machine.memory().Writeback(address, size);
  if (work != CacheWork::kWriteback) machine.memory().Invalidate(address, size);
}

// A native module's pointer: its own memory has no cache, video memory has. The range costs the
// same either way, as on the console.
void NativeRange(const char* service, const void* address, SceUInt size, CacheWork work) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  const auto guest = machine->memory().AddressFromGuestPointer(address);
  ChargeRange(*machine, guest.value_or(reinterpret_cast<std::uintptr_t>(address)), size);
  if (guest) OnRange(*machine, *guest, size, work);
  machine->Report(service, {guest.value_or(0), size}, 0, false);
}

}  // namespace

// What a console module stored through the data cache reaches memory, where the engine and the
// display read it. A native module's own memory has no cache to write back.
CONSOLE_API void sceKernelDcacheWritebackAll() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  ChargeWholeCache(*machine, machine->memory().WritebackAll());
  machine->Report("sceKernelDcacheWritebackAll", std::span<const TraceArgument>(), 0, false);
}

CONSOLE_API void sceKernelDcacheWritebackInvalidateAll() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  ChargeWholeCache(*machine, machine->memory().WritebackInvalidateAll());
  machine->Report("sceKernelDcacheWritebackInvalidateAll", std::span<const TraceArgument>(), 0,
                  false);
}

CONSOLE_API void sceKernelDcacheWritebackRange(const void* address, SceUInt size) {
  NativeRange("sceKernelDcacheWritebackRange", address, size, CacheWork::kWriteback);
}

CONSOLE_API void sceKernelDcacheInvalidateRange(const void* address, SceUInt size) {
  NativeRange("sceKernelDcacheInvalidateRange", address, size, CacheWork::kInvalidate);
}

CONSOLE_API void sceKernelDcacheWritebackInvalidateRange(const void* address, SceUInt size) {
  NativeRange("sceKernelDcacheWritebackInvalidateRange", address, size, CacheWork::kBoth);
}

// Code a console module wrote runs once its lines are written back and the instruction cache is
// invalidated over them. A native module's code is the host's.
CONSOLE_API void sceKernelIcacheInvalidateAll() {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  ChargeWholeCache(*machine, 0);
  machine->Report("sceKernelIcacheInvalidateAll", std::span<const TraceArgument>(), 0, false);
}

CONSOLE_API void sceKernelIcacheInvalidateRange(const void* address, SceUInt size) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  const auto guest = machine->memory().AddressFromGuestPointer(address);
  ChargeRange(*machine, guest.value_or(reinterpret_cast<std::uintptr_t>(address)), size);
  machine->Report("sceKernelIcacheInvalidateRange", {guest.value_or(0), size}, 0, false);
}

namespace {

void WritebackAll(GuestCall& /*call*/) { sceKernelDcacheWritebackAll(); }

void IcacheInvalidateAll(GuestCall& call) {
  call.machine().InvalidateInstructionCache(0, 0xFFFFFFFF);
  sceKernelIcacheInvalidateAll();
}

void IcacheInvalidateRange(GuestCall& call) {
  call.machine().InvalidateInstructionCache(call.Word(0), call.Word(1));
  ChargeRange(call.machine(), call.Word(0), call.Word(1));
  call.machine().Report("sceKernelIcacheInvalidateRange", {call.Word(0), call.Word(1)}, 0, false);
}

void WritebackInvalidateAll(GuestCall& /*call*/) { sceKernelDcacheWritebackInvalidateAll(); }

// Nothing is read or written through the range: lines outside guest memory are simply not there.
template <CacheWork work>
void GuestRange(GuestCall& call) {
  static constexpr const char* kNames[] = {"sceKernelDcacheWritebackRange",
                                           "sceKernelDcacheInvalidateRange",
                                           "sceKernelDcacheWritebackInvalidateRange"};
  ChargeRange(call.machine(), call.Word(0), call.Word(1));
  OnRange(call.machine(), call.Word(0), call.Word(1), work);
  call.machine().Report(kNames[static_cast<int>(work)], {call.Word(0), call.Word(1)}, 0, false);
}

}  // namespace

namespace host {

std::span<const ServiceRow> UtilsServices() {
  static constexpr ServiceRow kRows[] = {
      {"UtilsForUser", "sceKernelDcacheWritebackAll", WritebackAll},
      {"UtilsForUser", "sceKernelDcacheWritebackRange", GuestRange<CacheWork::kWriteback>},
      {"UtilsForUser", "sceKernelDcacheInvalidateRange", GuestRange<CacheWork::kInvalidate>},
      {"UtilsForUser", "sceKernelDcacheWritebackInvalidateRange", GuestRange<CacheWork::kBoth>},
      {"UtilsForUser", "sceKernelDcacheWritebackInvalidateAll", WritebackInvalidateAll},
      {"UtilsForUser", "sceKernelIcacheInvalidateAll", IcacheInvalidateAll},
      {"UtilsForUser", "sceKernelIcacheInvalidateRange", IcacheInvalidateRange},
  };
  return kRows;
}

}  // namespace host
