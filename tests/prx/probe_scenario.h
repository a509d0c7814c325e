// What a probe module was told to do: one word, read from a file on the stick when it starts.
// Console code: no library, so both probes can share it as it is.
#pragma once

#include "console/io.h"

// Reads the scenario from `path` into `scenario`, `size` bytes zeroed: left empty without the file.
inline void ReadScenario(const char* path, char* scenario, int size) {
  const SceUID fd = sceIoOpen(path, kIoReadOnly, 0);
  if (fd < 0) return;
  sceIoRead(fd, scenario, static_cast<SceSize>(size - 1));
  sceIoClose(fd);
}

// Whether `scenario`, ended by a NUL or a line feed, is `word`.
inline bool IsScenario(const char* scenario, const char* word) {
  int i = 0;
  for (; word[i] != '\0'; ++i) {
    if (scenario[i] != word[i]) return false;
  }
  return scenario[i] == '\0' || scenario[i] == '\n';
}
