// Display: mode, displayed frame buffer and the vertical-blank wait.
#pragma once

#include "console/types.h"

inline constexpr int kDisplayPixelFormat565 = 0;
inline constexpr int kDisplayPixelFormat5551 = 1;
inline constexpr int kDisplayPixelFormat4444 = 2;
inline constexpr int kDisplayPixelFormat8888 = 3;

inline constexpr int kDisplaySetBufImmediate = 0;
inline constexpr int kDisplaySetBufNextFrame = 1;

// The set and get services return 0, or kErrorInvalid for values the display cannot show,
// kErrorIllegalAddress for a bad pointer and kErrorIllegalArgument for a bad `sync`.
CONSOLE_API int sceDisplaySetMode(int mode, int width, int height);
// `topAddress` is a video-memory address (cached or uncached view).
CONSOLE_API int sceDisplaySetFrameBuf(void* topAddress, int bufferWidth, int pixelFormat, int sync);
// Reports the displayed frame buffer (the one a pending change will show, for `sync` 1).
CONSOLE_API int sceDisplayGetFrameBuf(void** topAddress, int* bufferWidth, int* pixelFormat,
                                      int sync);
// Blocks the calling thread until the next vertical blank begins.
CONSOLE_API int sceDisplayWaitVblankStart();
// The vertical blanks since boot.
CONSOLE_API int sceDisplayGetVcount();
