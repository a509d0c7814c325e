/*
 * Turns a stick's plug-in list into the module files the loader would start. ReadBootModules finds
 * seplugins/MODE.txt, reads its bytes and parses them with ReadPluginList. It keeps an enabled
 * line only when the path is on the stick, maps to a file that stat finds, and names a file not
 * already kept. Lines with state 0 are dropped silently. Every other dropped line becomes a note
 * that starts with the list name and line number.
 */
#include "stick_setup/stick_boot.h"

#include <sys/stat.h>

#include <map>
#include <utility>

#include "common/file_bytes.h"
#include "run/plugin_host.h"
#include "stick_setup/plugin_list.h"
#include "stick_setup/stick_paths.h"

namespace fs = std::filesystem;

namespace {

// Appended after IgnoredReason's text to make the full note.
constexpr const char* kIgnored = "; ignored, as the loader ignores it";

// Why the loader passes over a line that names a module but no state it acts on.
std::string IgnoredReason(const PluginListEntry& entry) {
  // State "2" gives "seplugins/game.txt:3: ms0:/x.prx 2: the state is neither 1 nor 0; ignored, as
  // the loader ignores it".
  if (!entry.state.empty()) return " " + entry.state + ": the state is neither 1 nor 0";
  // A NUL before the state is reported ahead of a plain missing state, since the loader never
  // reads past it.
  if (entry.cutAtNul) return ": a NUL byte ends the line before its state";
  return ": no state (1 or 0) after the path";
}

}  // namespace

std::string PluginListName(const std::string& mode) { return "seplugins/" + mode + ".txt"; }

std::variant<BootModules, Failure> ReadBootModules(const fs::path& stick, const std::string& mode) {
  const std::string listName = PluginListName(mode);
  auto found = StickFile(stick, listName);
  if (auto* message = std::get_if<std::string>(&found)) return Failure{kExitBadInput, *message};
  const fs::path list = std::get<fs::path>(found);
  std::error_code error;
  // symlink_status makes a dangling link count as present, so it fails below with the read error
  // rather than as a missing list.
  if (!fs::exists(fs::symlink_status(list, error))) {
    return Failure{kExitBadInput, list.string() + ": no plug-in list for " + mode +
                                      " mode on the stick (--install-on makes one)"};
  }
  auto read = host::ReadFileBytes(list.string());
  if (auto* message = std::get_if<std::string>(&read)) {
    return Failure{kExitBadInput, list.string() + ": cannot read the plug-in list: " + *message};
  }
  const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
  BootModules modules;
  // Each module file once, by identity: two lines may name it in another case or through "..".
  std::map<std::pair<dev_t, ino_t>, int> loadedAt;
  for (const PluginListEntry& entry : ReadPluginList(
           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    const std::string at = listName + ":" + std::to_string(entry.line) + ": ";
    const std::string where = at + entry.path;
    if (entry.Ignored()) {
      modules.skipped.push_back(where + IgnoredReason(entry) + kIgnored);
      continue;
    }
    // A line with state "0" keeps a module without starting it, and is dropped with no note.
    if (!entry.Enabled()) continue;
    if (!IsStickPath(entry.path)) {
      modules.skipped.push_back(where + ": not on the memory stick; skipped");
      continue;
    }
    auto file = StickFileOfConsolePath(stick, entry.path);
    if (auto* message = std::get_if<std::string>(&file)) {
      // Only the list-and-line prefix goes before the mapping's own message.
      modules.skipped.push_back(at + *message + "; skipped");
      continue;
    }
    const fs::path path = std::get<fs::path>(file);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      modules.skipped.push_back(where +
                                ": no such module on the stick; skipped, as the loader "
                                "skips it");
      continue;
    }
    const auto [first, added] = loadedAt.try_emplace({status.st_dev, status.st_ino}, entry.line);
    if (!added) {
      modules.skipped.push_back(where + ": the same module as line " +
                                std::to_string(first->second) +
                                "; skipped, as a module is loaded once");
      continue;
    }
    modules.files.push_back(path.string());
  }
  return modules;
}
