// The graphics engine's display-list queue. Failures: kErrorIllegalAddress for a list or stall
// address outside guest memory, kErrorInvalid for an unknown list id or mode.
#pragma once

#include "console/types.h"

// States sceGeListSync reports.
inline constexpr int kGeListDone = 0;
inline constexpr int kGeListQueued = 1;
inline constexpr int kGeListDrawing = 2;
inline constexpr int kGeListStalling = 3;

// Queues a list behind the lists queued before it; the engine runs it word by word up to
// `stall` (null: no limit). Returns the list id, negative on failure.
CONSOLE_API int sceGeListEnQueue(const void* list, void* stall, int callbackId, void* options);
// Moves the list's stall address, letting the engine go on.
CONSOLE_API int sceGeListUpdateStallAddr(int listId, void* stall);
// Waits (mode 0) or asks (mode 1) for the list; returns its state, kGeListDone once it is done.
// A list that cannot go on by itself, stalled or behind a stalled list, is reported, not waited.
CONSOLE_API int sceGeListSync(int listId, int mode);
// Waits (mode 0) or asks (mode 1) for every queued list; kGeListDone once all are done.
CONSOLE_API int sceGeDrawSync(int mode);
