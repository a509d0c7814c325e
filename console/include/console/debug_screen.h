// Debug text screen: 68 x 34 cells of 7 x 8 pixels written straight into video memory.
#pragma once

#include "console/types.h"

// Colours are 32-bit 0xAABBGGRR: red in the low byte, then green, blue and alpha. 0xFF0000FF is
// red, 0xFF00FF00 green, 0xFFFF0000 blue, 0xFF00FFFF yellow, 0xFFFFFFFF white. Each module linking
// the screen has its own cursor and colours; all draw into the same frame buffer.

// Takes over the display (480 x 272, 32-bit, start of video memory), clears it and homes the
// cursor; text white, background black.
CONSOLE_API void pspDebugScreenInit();
// A coordinate outside 0-67 (x) or 0-33 (y) is ignored on its own.
CONSOLE_API void pspDebugScreenSetXY(int x, int y);
CONSOLE_API void pspDebugScreenSetBackColor(std::uint32_t colour);
CONSOLE_API void pspDebugScreenSetTextColor(std::uint32_t colour);
// Prints at the cursor in the current colours, each character an 8 x 8 box in text and background
// colours; '\n' goes to the start of the next row. The conversions are those of snprintf in
// console/c_library.h. Returns the characters printed. It calls no service: it writes video
// memory with the CPU.
CONSOLE_API int pspDebugScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
