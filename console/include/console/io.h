// Files on the memory stick ("ms0:/").
//
// Every service returns a negative error of console/errors.h on failure: kErrorNotFound (no such
// file or folder), kErrorExists, kErrorAccess, kErrorReadOnly (write-protected stick),
// kErrorNoSpace (stick full), kErrorFileTooLarge (past 4 GiB - 1), kErrorIsDirectory,
// kErrorNotDirectory, kErrorInvalid (a name FAT refuses, a bad flag or seek), kErrorNameTooLong,
// kErrorTooManyFiles (64 files open), kErrorBadDescriptor, kErrorNoDevice (no stick inserted),
// kErrorIo (anything else the stick fails with), kErrorIllegalAddress (a bad pointer).
#pragma once

#include "console/types.h"

inline constexpr int kIoReadOnly = 0x0001;
inline constexpr int kIoWriteOnly = 0x0002;
inline constexpr int kIoReadWrite = 0x0003;
inline constexpr int kIoAppend = 0x0100;
inline constexpr int kIoCreate = 0x0200;
inline constexpr int kIoTruncate = 0x0400;
inline constexpr int kIoExclusive = 0x0800;

using SceMode = int;

// Returns a file descriptor, negative on failure.
CONSOLE_API SceUID sceIoOpen(const char* path, int flags, SceMode mode);
// Returns the bytes read (0 at the end of the file), negative on failure.
CONSOLE_API int sceIoRead(SceUID fd, void* data, SceSize size);
// Returns the bytes written, negative on failure.
CONSOLE_API int sceIoWrite(SceUID fd, const void* data, SceSize size);
CONSOLE_API int sceIoClose(SceUID fd);
inline constexpr int kIoSeekSet = 0;
inline constexpr int kIoSeekCurrent = 1;
inline constexpr int kIoSeekEnd = 2;
// Moves the file position; returns the new position, negative on failure.
CONSOLE_API SceOff sceIoLseek(SceUID fd, SceOff offset, int whence);
// Removes a file; folders are not removed.
CONSOLE_API int sceIoRemove(const char* path);
// Renames a file or a folder with its contents; never replaces an existing entry.
CONSOLE_API int sceIoRename(const char* oldPath, const char* newPath);
