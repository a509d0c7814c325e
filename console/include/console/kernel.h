// Kernel: threads and module self-unload.
#pragma once

#include "console/types.h"

using SceKernelThreadEntry = int (*)(SceSize argumentLength, void* argumentPointer);

struct SceKernelThreadOptParam {
  SceSize size;
  SceUID stackMemoryPartition;
};

// Creates a thread, not yet started; returns its id, or:
//   kErrorIllegalPriority   `initialPriority` outside 1 to 127. A lower number is a higher
//                           priority: each frame the ready threads run lowest number first
//                           (quorrant's is 24, tolvaric's 32; 32 to 64 suits a plug-in)
//   kErrorIllegalStackSize  `stackSize` under 512 bytes. The stack comes from user RAM; 16 KiB
//                           is ample for the text screen and formatting (tolvaric takes 256 KiB,
//                           quorrant 4 KiB). Overflowing it damages other memory, as on the
//                           console; the host console names the thread when it notices
//   kErrorNoMemory          no room in user RAM for the stack, or 256 threads already exist
//   kErrorIllegalAddress    `entry` is null; kErrorIllegalArgument: `name` is null
// `attributes` 0 and `options` null are what plug-ins pass.
CONSOLE_API SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry,
                                         int initialPriority, int stackSize, SceUInt attributes,
                                         SceKernelThreadOptParam* options);
// Starts the thread with a copy of the `argumentLength` bytes at `argumentPointer` (copied onto its
// stack: at most half of it); returns 0, or kErrorUnknownThread, kErrorNotDormant (started
// already), kErrorIllegalAddress (a length with a null pointer) or kErrorNoMemory (too long).
CONSOLE_API int sceKernelStartThread(SceUID threadId, SceSize argumentLength,
                                     void* argumentPointer);
// Blocks the calling thread for at least `microseconds`, in whole frames; returns 0.
CONSOLE_API int sceKernelDelayThread(SceUInt microseconds);
// Stops and unloads the calling module; never returns to its caller.
CONSOLE_API int sceKernelSelfStopUnloadModule(int exitCode, SceSize argumentLength,
                                              void* argumentPointer);
