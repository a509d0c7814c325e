#include <cstring>

#include "console/io.h"
#include "settings.h"

namespace {

// Reads up to `capacity` bytes of a file; returns the count, or -1 when it cannot be opened.
int ReadWholeFile(const char* path, char* data, int capacity) {
  const SceUID fd = sceIoOpen(path, kIoReadOnly, 0);
  if (fd < 0) return -1;
  int size = 0;
  while (size < capacity) {
    const int got = sceIoRead(fd, data + size, static_cast<SceSize>(capacity - size));
    if (got <= 0) break;
    size += got;
  }
  sceIoClose(fd);
  return size;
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

// A complete new text left behind when the settings file was removed but not yet replaced.
int RecoverTempFile(char* data, int capacity) {
  // One byte more than a settings text can hold tells an oversized file from a full one.
  const int size = ReadWholeFile(kSettingsTempPath, data, capacity);
  if (size < 0 || size >= capacity ||
      !IsCompleteSettingsText(data, static_cast<std::size_t>(size))) {
    return -1;
  }
  sceIoRename(kSettingsTempPath, kSettingsPath);
  return size;
}

}  // namespace

void LoadSettings(Settings& settings) {
  settings.openButton = kButtonR;
  settings.confirmButton = kButtonL;
  char data[kSettingsReadCapacity];
  int size = ReadWholeFile(kSettingsPath, data, static_cast<int>(sizeof data));
  if (size < 0) size = RecoverTempFile(data, static_cast<int>(kSettingsTextCapacity));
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
