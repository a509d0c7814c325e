// Kernel: threads and module self-unload.
#pragma once

#include "console/types.h"

using SceKernelThreadEntry = int (*)(SceSize argumentLength, void* argumentPointer);

struct SceKernelThreadOptParam {
  SceSize size;
  SceUID stackMemoryPartition;
};

CONSOLE_API SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry,
                                         int initialPriority, int stackSize, SceUInt attributes,
                                         SceKernelThreadOptParam* options);
// Starts the thread with a copy of the `argumentLength` bytes at `argumentPointer`.
CONSOLE_API int sceKernelStartThread(SceUID threadId, SceSize argumentLength,
                                     void* argumentPointer);
// Blocks the calling thread for at least `microseconds`, in whole frames.
CONSOLE_API int sceKernelDelayThread(SceUInt microseconds);
// Stops and unloads the calling module; never returns to its caller.
CONSOLE_API int sceKernelSelfStopUnloadModule(int exitCode, SceSize argumentLength,
                                              void* argumentPointer);
