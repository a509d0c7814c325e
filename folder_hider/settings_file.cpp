#include <cstring>

#include "console/errors.h"
#include "console/io.h"
#include "settings.h"

namespace {

// What a read of a whole file gives instead of a byte count.
constexpr int kFileAbsent = -1;
constexpr int kFileUnreadable = -2;

// Reads up to `capacity` bytes of a file; returns the count, kFileAbsent when there is no such
// file, or kFileUnreadable when it is there but could not be opened or a read failed before its
// end.
int ReadWholeFile(const char* path, char* data, int capacity) {
  const SceUID fd = sceIoOpen(path, kIoReadOnly, 0);
  if (fd == kErrorNotFound) return kFileAbsent;
  if (fd < 0) return kFileUnreadable;
  int size = 0;
  bool failed = false;
  while (size < capacity) {
    const int got = sceIoRead(fd, data + size, static_cast<SceSize>(capacity - size));
    if (got < 0) failed = true;
    if (got <= 0) break;
    size += got;
  }
  sceIoClose(fd);
  return failed ? kFileUnreadable : size;
}

// Writes the text beside the settings file and renames it into place only once it is complete
// and closed, so a failed write leaves the previous file as it was.
void ReplaceSettingsFile(const char* text, std::size_t length) {
  const SceUID fd = sceIoOpen(kSettingsTempPath, kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  if (fd < 0) return;
  const int written = sceIoWrite(fd, text, static_cast<SceSize>(length));
  const int closed = sceIoClose(fd);
  if (written != static_cast<int>(length) || closed < 0) {
    sceIoRemove(kSettingsTempPath);
    return;
  }
  sceIoRemove(kSettingsPath);
  sceIoRename(kSettingsTempPath, kSettingsPath);
}

// A complete new text left behind when the settings file was removed but not yet replaced; a
// missing, oversized or unfinished one counts as absent.
int RecoverTempFile(char* data, int capacity) {
  // One byte more than a settings text can hold tells an oversized file from a full one.
  const int size = ReadWholeFile(kSettingsTempPath, data, capacity);
  if (size == kFileUnreadable) return kFileUnreadable;
  if (size < 0 || size >= capacity ||
      !IsCompleteSettingsText(data, static_cast<std::size_t>(size))) {
    return kFileAbsent;
  }
  sceIoRename(kSettingsTempPath, kSettingsPath);
  return size;
}

}  // namespace

void LoadSettings(Settings& settings) {
  // A load tried again after a fault starts from what the first one started from.
  settings = Settings{};
  char data[kSettingsReadCapacity];
  int size = ReadWholeFile(kSettingsPath, data, static_cast<int>(sizeof data));
  if (size == kFileAbsent) size = RecoverTempFile(data, static_cast<int>(kSettingsTextCapacity));
  if (size == kFileUnreadable) {
    settings.unknown = true;
    return;
  }
  if (size >= 0) {
    ParseSettingsText(data, static_cast<std::size_t>(size), settings);
    return;
  }
  ApplyDefaultSettings(settings);
  ReplaceSettingsFile(kDefaultSettingsText, sizeof kDefaultSettingsText - 1);
}

void SaveSettings(const Settings& settings, HideState newState, const std::int32_t digits[4]) {
  char text[kSettingsTextCapacity];
  const std::size_t length = ComposeSettingsText(settings, newState, digits, text, sizeof text);
  ReplaceSettingsFile(text, length);
}
