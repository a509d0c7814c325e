// The GU display-list library: builds engine lists in the caller's memory.
#pragma once

#include "console/types.h"

// List modes.
inline constexpr int kGuDirect = 0;

// States for sceGuEnable and sceGuDisable.
inline constexpr int kGuDepthTest = 1;
inline constexpr int kGuBlend = 4;
inline constexpr int kGuTexture2D = 9;
inline constexpr int kGuColorLogicOp = 17;

// Primitives.
inline constexpr int kGuSprites = 6;

// Blend equations and factors.
inline constexpr int kGuAdd = 0;
inline constexpr int kGuSrcAlpha = 2;
inline constexpr int kGuOneMinusSrcAlpha = 3;

// Vertex type bits.
inline constexpr int kGuColor8888 = 7 << 2;
inline constexpr int kGuVertex16Bit = 2 << 7;
inline constexpr int kGuTransform2D = 1 << 23;

// Starts a list in `list`. Direct mode queues it to the engine at once; each draw and each
// reservation then lets the engine run up to it. The first start ever appends the defaults.
CONSOLE_API void sceGuStart(int mode, void* list);
// Ends the list and lets the engine run to its end; returns its size in bytes.
CONSOLE_API int sceGuFinish();
// The engine's id of the list the last sceGuStart queued, to ask sceGeListSync about; negative
// when it was not queued.
CONSOLE_API int sceGuListId();
CONSOLE_API void sceGuEnable(int state);
CONSOLE_API void sceGuDisable(int state);
CONSOLE_API void sceGuLogicalOp(int operation);
CONSOLE_API void sceGuBlendFunc(int equation, int source, int destination, unsigned int sourceFix,
                                unsigned int destinationFix);
// Reserves `size` bytes inside the list, jumped over by the engine.
CONSOLE_API void* sceGuGetMemory(int size);
CONSOLE_API void sceGuDrawArray(int primitive, int vertexType, int count, const void* indices,
                                const void* vertices);
