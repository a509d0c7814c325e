/*
 * Keeps every folder made and file written so that Undo can reverse them, the newest first.
 * Entries are added only after a change succeeds. Undo restores or deletes the files before it
 * removes the folders, because a folder must be empty to be removed.
 */
#include "stick_setup/install_journal.h"

#include <algorithm>

#include "output/whole_file.h"

namespace fs = std::filesystem;

std::string InstallJournal::MakeFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  // Collects each path with nothing at it, not even a dangling link. For /s/a/b with only /s
  // present, missing is [/s/a/b, /s/a].
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error));
       at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  // The list is put parent first, because create_directory makes one level at a time.
  std::reverse(missing.begin(), missing.end());
  for (const fs::path& at : missing) {
    if (!fs::create_directory(at, error)) {
      return at.string() + ": cannot make the folder: " + error.message();
    }
    folders_.push_back(at);
  }
  // This catches a non-folder already at `folder`, where the walk stopped at once.
  if (!fs::is_directory(folder, error)) return folder.string() + ": is not a folder";
  return {};
}

std::string InstallJournal::Write(const fs::path& path, std::string_view bytes,
                                  std::optional<std::string> before) {
  if (std::string reason = WriteWholeFile(path.string(), bytes); !reason.empty()) {
    return path.string() + ": cannot write: " + reason;
  }
  files_.emplace_back(path, std::move(before));
  return {};
}

std::string InstallJournal::Undo() {
  std::string left;
  std::error_code error;
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    const auto& [path, before] = *file;
    // A file that held `before` gets it back; a file that was absent is removed.
    const bool undone =
        before ? WriteWholeFile(path.string(), *before).empty() : fs::remove(path, error) && !error;
    if (!undone) left += (left.empty() ? "" : ", ") + path.string();
  }
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    if (!fs::remove(*folder, error) || error) {
      left += (left.empty() ? "" : ", ") + folder->string();
    }
  }
  files_.clear();
  folders_.clear();
  return left;
}
