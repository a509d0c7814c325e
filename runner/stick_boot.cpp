/*
 * Turns a stick's seplugins/MODE.txt into the host files to load. The list is located inside the
 * stick folder and read whole. Each enabled entry is kept if it names an existing file on the
 * stick, and is recorded as skipped otherwise.
 */
#include "stick_boot.h"

#include "common/file_bytes.h"
#include "plugin_host.h"
#include "plugin_list.h"
#include "stick_paths.h"

namespace fs = std::filesystem;

std::string PluginListName(const std::string& mode) { return "seplugins/" + mode + ".txt"; }

std::variant<BootModules, Failure> ReadBootModules(const fs::path& stick, const std::string& mode) {
  const std::string listName = PluginListName(mode);
  auto found = StickFile(stick, listName);
  if (auto* message = std::get_if<std::string>(&found)) return Failure{kExitBadInput, *message};
  const fs::path list = std::get<fs::path>(found);
  std::error_code error;
  // symlink_status makes a dangling link count as present, so it reaches the read and fails there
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
  for (const PluginListEntry& entry : ReadPluginList(
           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    if (!entry.enabled) continue;
    const std::string where = listName + ":" + std::to_string(entry.line) + ": " + entry.path;
    // A path off the memory stick is skipped, while a stick path that cannot be mapped into the
    // folder fails the whole boot.
    if (!IsStickPath(entry.path)) {
      modules.skipped.push_back(where + ": not on the memory stick; skipped");
      continue;
    }
    auto file = StickFileOfConsolePath(stick, entry.path);
    if (auto* message = std::get_if<std::string>(&file)) {
      return Failure{kExitBadInput, listName + ":" + std::to_string(entry.line) + ": " + *message};
    }
    const fs::path path = std::get<fs::path>(file);
    // Existence here follows links, unlike the list check above.
    if (!fs::exists(path, error)) {
      modules.skipped.push_back(where +
                                ": no such module on the stick; skipped, as the loader "
                                "skips it");
      continue;
    }
    modules.files.push_back(path.string());
  }
  return modules;
}
