// Kernel: threads, semaphores, event flags, the system time and module self-unload.
#pragma once

#include "console/types.h"

using SceKernelThreadEntry = int (*)(SceSize argumentLength, void* argumentPointer);

struct SceKernelThreadOptParam {
  SceSize size;
  SceUID stackMemoryPartition;
};

// Threads run one at a time by strict priority, a lower number first, and preemptively: a call
// that makes ready a thread of higher priority than the caller's (starting it, a wakeup, a
// semaphore signal, an event flag set, deleting what it waits on, a priority change) runs that
// thread before the caller's next instruction, as do a delay or timeout that ends and the vertical
// blank. Threads of equal priority take turns only at waits and yields. Time is kept by the console
// clock: the CPU's cycles at 222 MHz, an instruction a cycle, a service call 200 cycles and more.

// Creates a thread, not yet started; returns its id, or:
//   kErrorIllegalPriority   `initialPriority` outside the user priorities, 0x08 to 0x77
//                           (0x80020193). The host console takes the game's main thread to run
//                           at 0x20; quorrant's is 24, tolvaric's 32 (0x20); 32 to 64 suits a
//                           plug-in. A thread that runs a whole frame's time without waiting
//                           while it keeps the game or a ready thread of its priority or below
//                           from running is reported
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
// stack: at most half of it); returns 0, or kErrorUnknownThread, kErrorNotDormant (it is ready,
// running or waiting), kErrorIllegalAddress (a length with a null pointer) or kErrorNoMemory (too
// long). A thread that returned or exited is dormant and may be started again: from its entry, at
// its initial priority.
CONSOLE_API int sceKernelStartThread(SceUID threadId, SceSize argumentLength,
                                     void* argumentPointer);
// Blocks the calling thread for `microseconds` of the console clock (222 cycles each); 0 yields:
// the caller goes behind the other ready threads of its priority. Returns 0; 0x80020001 outside a
// thread.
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
// Ends the calling thread; it stays in the thread table, dormant, until deleted, and may be started
// again. Returns only on failure.
CONSOLE_API int sceKernelExitThread(int status);
// Ends the calling thread and removes it from the thread table. Returns only on failure.
CONSOLE_API int sceKernelExitDeleteThread(int status);
// Removes a dormant thread (not started, returned or exited), with its stack. Returns 0,
// 0x80020198 for an unknown thread, 0x800201A4 for one that is ready, runs or waits.
CONSOLE_API int sceKernelDeleteThread(SceUID threadId);
// Returns the calling thread's id; 0x80020001 outside a thread. A module's start routine runs on a
// thread of its own, "module_start", and has one.
CONSOLE_API SceUID sceKernelGetThreadId();
// Sets a thread's priority (0x08 to 0x77; thread 0 is the caller) at once: a ready thread goes
// behind the others of its new priority, and a thread now above the caller runs before the
// caller's next instruction. Returns 0, 0x80020193 for another priority, 0x80020198 for an unknown
// thread, 0x800201A2 for a dormant one.
CONSOLE_API int sceKernelChangeThreadPriority(SceUID threadId, int priority);
// As sceKernelDelayThread; no callback is ever pending on the host console.
CONSOLE_API int sceKernelDelayThreadCB(SceUInt microseconds);

// The system time in microseconds since boot: the console clock's cycles over 222, moving inside a
// frame as the threads run. Its low 32 bits, and all of it.
CONSOLE_API SceUInt sceKernelGetSystemTimeLow();
CONSOLE_API std::int64_t sceKernelGetSystemTimeWide();
// The clock as seconds since 1970-01-01 00:00:00 (the date at boot plus the system time), also
// stored at `seconds` when not null.
CONSOLE_API std::int32_t sceKernelLibcTime(std::int32_t* seconds);

// Semaphores. Waiters are served in the order they began to wait with attribute 0, by priority
// (then that order) with attribute 0x100. Errors: 0x80020199 unknown semaphore, 0x800201BD a count
// out of range.
struct SceKernelSemaOptParam {
  SceSize size;
};
// Returns the new semaphore's id; 0x80020190 when the object table is full.
CONSOLE_API SceUID sceKernelCreateSema(const char* name, SceUInt attributes, int initialCount,
                                       int maxCount, SceKernelSemaOptParam* options);
// Threads waiting on it are released at once with 0x800201B5.
CONSOLE_API int sceKernelDeleteSema(SceUID semaId);
// Takes `count` once the semaphore holds it. Returns 0, 0x800201A8 when `timeout` microseconds
// (null: none) pass first (a timeout of 0 fails at once when it would wait), 0x800201B5 when it is
// deleted meanwhile. `timeout` gets what is left.
CONSOLE_API int sceKernelWaitSema(SceUID semaId, int count, SceUInt* timeout);
// Takes `count` at once or fails with 0x800201AD: a count a signal handed to waiters is gone.
CONSOLE_API int sceKernelPollSema(SceUID semaId, int count);
// Adds `count`; 0x800201AE when that passes the maximum. The count goes at once to the waiters, in
// their order, until the first whose count does not fit: none overtakes it.
CONSOLE_API int sceKernelSignalSema(SceUID semaId, int count);

// Event flags: 32 bits that threads wait on, served in the order they began to wait, by priority
// (then that order) with attribute 0x100. Errors: 0x8002019A unknown flag, 0x800201B1 a wait for
// no bits, 0x80020195 an unknown wait mode.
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
// Threads waiting on it are released at once with 0x800201B5.
CONSOLE_API int sceKernelDeleteEventFlag(SceUID flagId);
// Waits until the bits meet `mode`; `outBits` (may be null) gets the bits as they were before
// any clearing. Returns 0, 0x800201B0 when another thread already waits on a flag without
// kEventFlagWaitMultiple, 0x800201A8 when `timeout` microseconds (null: none) pass first (a timeout
// of 0 fails at once when it would wait), 0x800201B5 when it is deleted meanwhile. `timeout` gets
// what is left.
CONSOLE_API int sceKernelWaitEventFlag(SceUID flagId, SceUInt bits, int mode, SceUInt* outBits,
                                       SceUInt* timeout);
// As sceKernelWaitEventFlag without waiting: 0x800201AF when the bits do not meet `mode`.
CONSOLE_API int sceKernelPollEventFlag(SceUID flagId, SceUInt bits, int mode, SceUInt* outBits);
// Sets the bits and releases at once, in their order, every waiter they satisfy: each clears as
// its mode asks and gets the bits as they were when it was released.
CONSOLE_API int sceKernelSetEventFlag(SceUID flagId, SceUInt bits);
// Keeps only the bits set in `bits`: the others are cleared.
CONSOLE_API int sceKernelClearEventFlag(SceUID flagId, SceUInt bits);
