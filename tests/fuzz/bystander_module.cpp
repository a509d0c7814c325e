// A native module that only holds memory, code and data: the loader's fuzz target checks that
// nothing a console module does changes a byte of it.
#include "console/module.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "bystander", 0, 1, 0);

namespace {
// Data a hostile module would aim for: writable, and never written by this module.
volatile unsigned char gHeld[4096] = {0x42, 0x59, 0x53, 0x54, 0x41, 0x4E, 0x44, 0x45, 0x52};
}  // namespace

CONSOLE_API int module_start(SceSize, void*) { return gHeld[0] == 0x42 ? 0 : 1; }
