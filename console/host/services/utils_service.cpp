#include <algorithm>

#include "console/cache.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

enum class CacheWork { kWriteback, kInvalidate, kBoth };

// The console's kernel works on a cache a line at a time, with a `cache` instruction and the loop
// around it: 4 cycles a line is the least that can cost, a dirty line's trip to memory aside. A
// range is charged for every line in it, mapped or not (unsure whether the kernel stops at the
// cache's size for a large range, the host charges the whole range); the whole cache for every
// line of it, 16 KiB in 64-byte lines, or for the lines the host's model goes through, when more.
constexpr std::uint64_t kCyclesPerLine = 4;
constexpr std::uint64_t kLineSize = 64;
constexpr std::uint64_t kLinesInCache = 16 * 1024 / kLineSize;

void ChargeRange(Machine& machine, std::uint32_t address, std::uint32_t size) {
  if (size == 0) return;
  const std::uint64_t first = address / kLineSize;
  const std::uint64_t last = (std::uint64_t{address} + size - 1) / kLineSize;
  machine.ChargeWork((last - first + 1) * kCyclesPerLine);
}

void ChargeWholeCache(Machine& machine, std::uint64_t linesWalked) {
  machine.ChargeWork(std::max(kLinesInCache, linesWalked) * kCyclesPerLine);
}

void OnRange(Machine& machine, std::uint32_t address, std::uint32_t size, CacheWork work) {
  ChargeRange(machine, address, size);
  if (work != CacheWork::kInvalidate) machine.memory().Writeback(address, size);
  if (work != CacheWork::kWriteback) machine.memory().Invalidate(address, size);
}

// A native module's pointer: its own memory has no cache, video memory has.
void NativeRange(const char* service, const void* address, SceUInt size, CacheWork work) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return;
  const auto guest = machine->memory().AddressFromGuestPointer(address);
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
  ChargeRange(*machine, guest.value_or(0), size);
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
