// The plug-in loader's lists (seplugins/game.txt, vsh.txt): one "PATH 1" line per module it
// loads at boot, "PATH 0" for one it keeps but skips.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PluginListEntry {
  int line;  // from 1
  std::string path;
  std::string state;      // the second word: "1" starts the module, "0" keeps it
  bool cutAtNul = false;  // a NUL byte ended the line's text early

  bool Enabled() const { return state == "1"; }
  // A line the loader passes over: no state, or one that is neither 0 nor 1.
  bool Ignored() const { return state != "1" && state != "0"; }
};

// The lines that name a module, in list order; blank lines are left out. Line ends may be LF or
// CRLF, and a UTF-8 byte order mark before the first line is no part of it. The loader reads a
// line as a C string: a NUL byte ends its text, and what follows up to the line end is not read.
std::vector<PluginListEntry> ReadPluginList(std::string_view text);

enum class ListChange { kAdded, kEnabled, kAlreadyEnabled };

// Makes `text` enable `path`: the first line naming it (in any case, as FAT names match, and read
// as ReadPluginList reads it) gets 1, or a "PATH 1" line is added at the end in the list's own
// line ends. Every other line and byte stays as it was.
ListChange EnableInPluginList(std::string& text, const std::string& path);
