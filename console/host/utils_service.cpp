#include "console/cache.h"
#include "service_table.h"
#include "services_common.h"

using namespace host;

// The host console has no data cache: what a module writes is what the engine reads.
CONSOLE_API void sceKernelDcacheWritebackAll() {}

CONSOLE_API void sceKernelDcacheWritebackRange(const void* /*address*/, SceUInt /*size*/) {}

namespace host {

std::span<const ServiceRow> UtilsServices() {
  static constexpr ServiceRow kRows[] = {
      {"UtilsForUser", "sceKernelDcacheWritebackAll"},
      {"UtilsForUser", "sceKernelDcacheWritebackRange"},
  };
  return kRows;
}

}  // namespace host
