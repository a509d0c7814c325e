// Negative results of the console services. File errors carry the errno value in the low bits,
// as the console's file system reports them.
#pragma once

#include <cstdint>

// Reinterprets the 32-bit code as an int, so every code with the top bit set, as all of those
// below have, is negative, as the services' failures must be.
inline constexpr int ConsoleError(std::uint32_t code) { return static_cast<int>(code); }

// In the 0x8001 file errors the low bits are the errno value: 0x80010011 carries 0x11, which is
// 17, EEXIST, and 0x80010002 carries 2, ENOENT.
inline constexpr int kErrorIo = ConsoleError(0x80010005);
inline constexpr int kErrorNotFound = ConsoleError(0x80010002);
inline constexpr int kErrorBadDescriptor = ConsoleError(0x80010009);
inline constexpr int kErrorAccess = ConsoleError(0x8001000D);
inline constexpr int kErrorExists = ConsoleError(0x80010011);
inline constexpr int kErrorNoDevice = ConsoleError(0x80010013);
inline constexpr int kErrorNotDirectory = ConsoleError(0x80010014);
inline constexpr int kErrorIsDirectory = ConsoleError(0x80010015);
inline constexpr int kErrorInvalid = ConsoleError(0x80010016);
inline constexpr int kErrorTooManyFiles = ConsoleError(0x80010018);
inline constexpr int kErrorFileTooLarge = ConsoleError(0x8001001B);
inline constexpr int kErrorNoSpace = ConsoleError(0x8001001C);
inline constexpr int kErrorReadOnly = ConsoleError(0x8001001E);
inline constexpr int kErrorNameTooLong = ConsoleError(0x8001005B);

// From here on the codes are in the 0x8002 range, used by kernel, thread, semaphore, event-flag
// and argument checks.
inline constexpr int kErrorKernelNoContext = ConsoleError(0x80020001);
inline constexpr int kErrorIllegalAddress = ConsoleError(0x800200D3);
inline constexpr int kErrorNoMemory = ConsoleError(0x80020190);
inline constexpr int kErrorIllegalPriority = ConsoleError(0x80020193);
inline constexpr int kErrorIllegalStackSize = ConsoleError(0x800201BC);
inline constexpr int kErrorUnknownThread = ConsoleError(0x80020198);
inline constexpr int kErrorNotDormant = ConsoleError(0x800201A4);
// ctrl.h and display.h return this code and kErrorIllegalAddress for bad counts and bad pointers.
inline constexpr int kErrorIllegalArgument = ConsoleError(0x800200D2);
inline constexpr int kErrorIllegalMode = ConsoleError(0x80020195);
inline constexpr int kErrorUnknownSema = ConsoleError(0x80020199);
inline constexpr int kErrorUnknownEventFlag = ConsoleError(0x8002019A);
inline constexpr int kErrorDormant = ConsoleError(0x800201A2);
inline constexpr int kErrorCannotWait = ConsoleError(0x800201A7);
inline constexpr int kErrorWaitTimeout = ConsoleError(0x800201A8);
inline constexpr int kErrorSemaZero = ConsoleError(0x800201AD);
inline constexpr int kErrorSemaOverflow = ConsoleError(0x800201AE);
inline constexpr int kErrorEventFlagCondition = ConsoleError(0x800201AF);
inline constexpr int kErrorEventFlagMultipleWaiters = ConsoleError(0x800201B0);
inline constexpr int kErrorEventFlagIllegalPattern = ConsoleError(0x800201B1);
inline constexpr int kErrorWaitDeleted = ConsoleError(0x800201B5);
inline constexpr int kErrorIllegalCount = ConsoleError(0x800201BD);
