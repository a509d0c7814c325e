#include "console/cache.h"
#include "service_table.h"
#include "services_common.h"

using namespace host;

// The host console has no data cache: what a module writes is what the engine reads.
CONSOLE_API void sceKernelDcacheWritebackAll() {}

CONSOLE_API void sceKernelDcacheWritebackRange(const void* /*address*/, SceUInt /*size*/) {}

namespace {

void WritebackAll(GuestCall& /*call*/) { sceKernelDcacheWritebackAll(); }

// Nothing is read or written: the range is only a hint, so it needs no checking.
void WritebackRange(GuestCall& /*call*/) { sceKernelDcacheWritebackRange(nullptr, 0); }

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
