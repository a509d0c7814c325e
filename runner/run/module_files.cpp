/*
 * Locates module files relative to the running executable: the default folder is an installed
 * share/plugin-host/modules tree when one exists, else the executable's own folder. DefaultModules
 * scans that folder, and FindModuleFile falls back on it for bare names.
 */
#include "run/module_files.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The modules plugin-host runs unless told otherwise: the console modules.
constexpr const char* kDefaultModuleExtension = ".prx";

// Resolves /proc/self/exe; if that link cannot be read, the current folder stands in.
fs::path ExecutableFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

}  // namespace

fs::path DefaultModuleFolder() {
  const fs::path installed = ExecutableFolder() / ".." / "share" / "plugin-host" / "modules";
  std::error_code error;
  return fs::is_directory(installed, error) ? installed.lexically_normal() : ExecutableFolder();
}

std::vector<std::string> DefaultModules() {
  std::vector<std::string> plugins;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(DefaultModuleFolder(), error)) {
    if (entry.path().extension() != kDefaultModuleExtension || !entry.is_regular_file(error)) {
      continue;
    }
    plugins.push_back(entry.path().string());
  }
  std::sort(plugins.begin(), plugins.end());
  return plugins;
}

std::string FindModuleFile(const std::string& name) {
  const fs::path given(name);
  std::error_code error;
  // A bare name has a file name and no folder part; "." and ".." are excluded so they stay as
  // given.
  const bool bare = !name.empty() && given.has_filename() && given.parent_path().empty() &&
                    name != "." && name != "..";
  if (!bare || fs::exists(given, error)) return name;
  const fs::path beside = DefaultModuleFolder() / given;
  return fs::exists(beside, error) ? beside.string() : name;
}
