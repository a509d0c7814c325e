// The CPU's data cache: what the graphics engine reads must be written back first.
#pragma once

#include "console/types.h"

CONSOLE_API void sceKernelDcacheWritebackAll();
CONSOLE_API void sceKernelDcacheWritebackRange(const void* address, SceUInt size);
