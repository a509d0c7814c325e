// The plug-in loader's lists (seplugins/game.txt, vsh.txt): one "PATH 1" line per module it
// loads at boot, "PATH 0" for one it keeps but skips.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PluginListEntry {
  int line;  // from 1
  std::string path;
  bool enabled;
};

// The lines that name a module, in list order; blank lines are left out. Line ends may be LF or
// CRLF, and a UTF-8 byte order mark before the first line is no part of it.
std::vector<PluginListEntry> ReadPluginList(std::string_view text);

enum class ListChange { kAdded, kEnabled, kAlreadyEnabled };

// Makes `text` enable `path`: the first line naming it (in any case, as FAT names match) gets
// 1, or a "PATH 1" line is added at the end in the list's own line ends. Every other line and
// byte stays as it was.
ListChange EnableInPluginList(std::string& text, const std::string& path);
