// Video memory as the graphics engine sees it.
#pragma once

#include "console/types.h"

// Returns the address of video memory (0x04000000).
CONSOLE_API void* sceGeEdramGetAddr();
