/*
 * Walks every entry under a folder recursively and records each one under its path relative to
 * that folder. A link's entry holds its target, a file's holds all its bytes, and any other entry
 * holds its kind, so comparing two maps shows any change.
 */
#include "support/folder_snapshot.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // symlink_status makes a link be recorded as itself rather than as what it points to.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "folder";
    } else if (fs::is_regular_file(status)) {
      std::ostringstream bytes;
      bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
      entries[name] = "file " + bytes.str();
    } else {
      entries[name] = "other";
    }
  }
  return entries;
}
