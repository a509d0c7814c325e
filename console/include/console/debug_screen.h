// Debug text screen: 68 x 34 cells of 7 x 8 pixels written straight into video memory.
#pragma once

#include "console/types.h"

// Takes over the display (480 x 272, 32-bit, start of video memory), clears it and homes the
// cursor; text white, background black.
CONSOLE_API void pspDebugScreenInit();
// A coordinate outside 0-67 (x) or 0-33 (y) is ignored on its own.
CONSOLE_API void pspDebugScreenSetXY(int x, int y);
CONSOLE_API void pspDebugScreenSetBackColor(std::uint32_t colour);
CONSOLE_API void pspDebugScreenSetTextColor(std::uint32_t colour);
CONSOLE_API int pspDebugScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
