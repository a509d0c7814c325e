// Kernel: threads, semaphores, event flags, the system time and module self-unload.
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

// Blocks the calling thread until another thread wakes it; a wakeup sent while it was not
// sleeping ends its next sleep at once. Returns 0; 0x80020001 outside a thread.
CONSOLE_API int sceKernelSleepThread();
// Wakes the thread from its sleep, or lets its next sleep end at once. Returns 0, 0x80020198 for
// an unknown thread, 0x800201A2 for one not started or ended.
CONSOLE_API int sceKernelWakeupThread(SceUID threadId);
// Ends the calling thread; it stays in the thread table until deleted. Returns only on failure.
CONSOLE_API int sceKernelExitThread(int status);
// Ends the calling thread and removes it from the thread table. Returns only on failure.
CONSOLE_API int sceKernelExitDeleteThread(int status);
// Removes a thread not started or ended, with its stack. Returns 0, 0x80020198 for an unknown
// thread, 0x800201A4 for one that runs or waits.
CONSOLE_API int sceKernelDeleteThread(SceUID threadId);
// Returns the calling thread's id; 0x80020001 outside a thread (a module's start routine).
CONSOLE_API SceUID sceKernelGetThreadId();
// Sets a thread's priority (1 to 127; thread 0 is the caller), used from its next wait on.
// Returns 0, 0x80020193 for another priority, 0x80020198 for an unknown thread, 0x800201A2 for
// one not started or ended.
CONSOLE_API int sceKernelChangeThreadPriority(SceUID threadId, int priority);
// As sceKernelDelayThread; no callback is ever pending on the host console.
CONSOLE_API int sceKernelDelayThreadCB(SceUInt microseconds);

// The system time in microseconds since boot, as of the start of the frame: its low 32 bits, and
// all of it.
CONSOLE_API SceUInt sceKernelGetSystemTimeLow();
CONSOLE_API std::int64_t sceKernelGetSystemTimeWide();
// The clock as seconds since 1970-01-01 00:00:00, also stored at `seconds` when not null.
CONSOLE_API std::int32_t sceKernelLibcTime(std::int32_t* seconds);

// Semaphores. Waiters are served by priority, then in the order they started, whatever the
// attributes ask. Errors: 0x80020199 unknown semaphore, 0x800201BD a count out of range.
struct SceKernelSemaOptParam {
  SceSize size;
};
// Returns the new semaphore's id; 0x80020190 when the object table is full.
CONSOLE_API SceUID sceKernelCreateSema(const char* name, SceUInt attributes, int initialCount,
                                       int maxCount, SceKernelSemaOptParam* options);
// Threads waiting on it wake with 0x800201B5.
CONSOLE_API int sceKernelDeleteSema(SceUID semaId);
// Takes `count` once the semaphore holds it. Returns 0, 0x800201A8 when `timeout` microseconds
// (null: none) pass first, 0x800201B5 when it is deleted meanwhile. `timeout` gets what is left.
CONSOLE_API int sceKernelWaitSema(SceUID semaId, int count, SceUInt* timeout);
// Takes `count` at once or fails with 0x800201AD.
CONSOLE_API int sceKernelPollSema(SceUID semaId, int count);
// Adds `count`; 0x800201AE when that passes the maximum.
CONSOLE_API int sceKernelSignalSema(SceUID semaId, int count);

// Event flags: 32 bits that threads wait on. Errors: 0x8002019A unknown flag, 0x800201B1 a wait
// for no bits, 0x80020195 an unknown wait mode.
inline constexpr SceUInt kEventFlagWaitMultiple = 0x200;  // attribute: several threads may wait
inline constexpr int kEventWaitAnd = 0x00;                // every bit asked for is set
inline constexpr int kEventWaitOr = 0x01;                 // any bit asked for is set
inline constexpr int kEventWaitClearAll = 0x10;           // then all bits are cleared
inline constexpr int kEventWaitClear = 0x20;              // then the bits asked for are cleared
struct SceKernelEventFlagOptParam {
  SceSize size;
};
// Returns the new flag's id; 0x80020190 when the object table is full.
CONSOLE_API SceUID sceKernelCreateEventFlag(const char* name, SceUInt attributes,
                                            SceUInt initialPattern,
                                            SceKernelEventFlagOptParam* options);
// Threads waiting on it wake with 0x800201B5.
CONSOLE_API int sceKernelDeleteEventFlag(SceUID flagId);
// Waits until the bits meet `mode`; `outBits` (may be null) gets the bits as they were before
// any clearing. Returns 0, 0x800201B0 when another thread already waits on a flag without
// kEventFlagWaitMultiple, 0x800201A8 on timeout, 0x800201B5 when it is deleted meanwhile.
CONSOLE_API int sceKernelWaitEventFlag(SceUID flagId, SceUInt bits, int mode, SceUInt* outBits,
                                       SceUInt* timeout);
// As sceKernelWaitEventFlag without waiting: 0x800201AF when the bits do not meet `mode`.
CONSOLE_API int sceKernelPollEventFlag(SceUID flagId, SceUInt bits, int mode, SceUInt* outBits);
// Sets the bits, waking the waiters they satisfy.
CONSOLE_API int sceKernelSetEventFlag(SceUID flagId, SceUInt bits);
// Keeps only the bits set in `bits`: the others are cleared.
CONSOLE_API int sceKernelClearEventFlag(SceUID flagId, SceUInt bits);
