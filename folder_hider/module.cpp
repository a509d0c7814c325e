// The module's start entry, its thread and the exit that unloads it.
#include "console/module.h"

#include "console/display.h"
#include "console/kernel.h"
#include "frame_loop.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "Tolvaric PRX", 0, 1, 1);

namespace {

Settings gSettings;
LoopState gLoop;

int MainRoutine() {
  StartUp(gLoop, gSettings);
  while (gLoop.running == 1) RunFramePass(gLoop, gSettings);
  return 0;
}

// Nothing is buffered and no heap is taken, so all that is left to do is to unload. Should the
// unload ever return, the thread parks instead of running on.
[[noreturn]] void StandardExit(int /*status*/) {
  sceKernelSelfStopUnloadModule(1, 0, nullptr);
  for (;;) sceDisplayWaitVblankStart();
}

int UserMainThread(SceSize /*argumentLength*/, void* /*argumentPointer*/) {
  StandardExit(MainRoutine());
}

}  // namespace

CONSOLE_API int module_start(SceSize argumentLength, void* argumentPointer) {
  const SceUID thread = sceKernelCreateThread("user_main", UserMainThread, 32, 0x40000, 0, nullptr);
  sceKernelStartThread(thread, argumentLength, argumentPointer);
  return 0;
}
