// Files on the memory stick ("ms0:/").
//
// Every service returns a negative error of console/errors.h on failure: kErrorNotFound (no such
// file or folder), kErrorExists, kErrorAccess, kErrorReadOnly (write-protected stick),
// kErrorNoSpace (stick full), kErrorFileTooLarge (past 4 GiB - 1), kErrorIsDirectory,
// kErrorNotDirectory, kErrorInvalid (a name FAT refuses, a bad flag or seek), kErrorNameTooLong,
// kErrorTooManyFiles (64 files open), kErrorBadDescriptor, kErrorNoDevice (no stick inserted),
// kErrorIo (anything else the stick fails with), kErrorIllegalAddress (a bad pointer).
#pragma once

#include "console/rtc.h"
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

// What the stick tells of an entry. Its mode holds the kind and the access bits (always 0777); its
// attributes the kind and rwx; its times the entry's last change, to FAT's two seconds.
inline constexpr SceMode kIoModeFolder = 0x1000;
inline constexpr SceMode kIoModeFile = 0x2000;
inline constexpr SceUInt kIoAttributeFolder = 0x10;
inline constexpr SceUInt kIoAttributeFile = 0x20;
struct SceIoStat {
  SceMode mode;
  SceUInt attributes;
  SceOff size;
  ScePspDateTime created;
  ScePspDateTime accessed;
  ScePspDateTime modified;
  SceUInt reserved[6];
};
static_assert(sizeof(SceIoStat) == 88);

// One entry of a folder: its status and its name as the stick shows it. `privateData` is a
// module's pointer the console may fill with the short name; the host console leaves it alone.
struct SceIoDirent {
  SceIoStat stat;
  char name[256];
  std::uint32_t privateData;
  std::uint32_t reserved;
};
static_assert(sizeof(SceIoDirent) == 352);

// Makes a folder; 0x80010011 when the name is taken, 0x80010002 when its parent is missing.
CONSOLE_API int sceIoMkdir(const char* path, SceMode mode);
// Removes an empty folder; 0x80010011 when it holds entries, 0x80010014 for a file.
CONSOLE_API int sceIoRmdir(const char* path);
// Opens a folder to list it; returns its descriptor (from the same table as files),
// 0x80010002 when missing, 0x80010014 for a file, 0x80010018 when every descriptor is taken.
CONSOLE_API SceUID sceIoDopen(const char* path);
// Fills the next entry, in name order, "." and ".." first outside the root; returns 1, 0 after
// the last, 0x80010009 for a descriptor that is no open folder.
CONSOLE_API int sceIoDread(SceUID fd, SceIoDirent* entry);
CONSOLE_API int sceIoDclose(SceUID fd);
// Fills the status of a file or folder; 0x80010002 when missing.
CONSOLE_API int sceIoGetstat(const char* path, SceIoStat* status);
// Sets the folder the calling module's paths without a device ("a/b.txt") start from; returns
// 0, 0x80010002 when missing, 0x80010014 for a file.
CONSOLE_API int sceIoChdir(const char* path);
