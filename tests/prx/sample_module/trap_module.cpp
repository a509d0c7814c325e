// A module whose code holds a trap instruction, which the console's CPU lacks: the packager must
// refuse it, naming the instruction, its function and its offset.
#include "console/module.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "prx_trap", 0, 1, 0);

namespace trap_probe {

// Traps on a zero count, as gcc's division check would.
__attribute__((noinline)) int CheckedHalf(int count) {
  asm volatile("teq %0,$0" : : "r"(count));
  return count / 2;
}

}  // namespace trap_probe

CONSOLE_API int module_start(SceSize length, void*) {
  return trap_probe::CheckedHalf(static_cast<int>(length));
}
