// The CPU's data cache, in 64-byte lines: what the graphics engine reads must be written back
// first, and what others wrote must be invalidated before the CPU reads it. A range is rounded out
// to whole lines.
#pragma once

#include "console/types.h"

CONSOLE_API void sceKernelDcacheWritebackAll();
CONSOLE_API void sceKernelDcacheWritebackRange(const void* address, SceUInt size);
// Drops the CPU's copy of the lines, dirty or not: what it stored there and did not write back is
// lost.
CONSOLE_API void sceKernelDcacheInvalidateRange(const void* address, SceUInt size);
CONSOLE_API void sceKernelDcacheWritebackInvalidateRange(const void* address, SceUInt size);
CONSOLE_API void sceKernelDcacheWritebackInvalidateAll();

// The CPU's instruction cache: code written at run time runs only after its lines are written
// back from the data cache and the instruction cache is invalidated over them; until then the CPU
// may run the old instructions.
CONSOLE_API void sceKernelIcacheInvalidateRange(const void* address, SceUInt size);
CONSOLE_API void sceKernelIcacheInvalidateAll();
