#include "stick_setup/install_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// The folders from the stick down to `path`'s: each one there must be a folder, and the deepest
// one there must take the new entries.
std::string ParentProblem(const fs::path& stick, const fs::path& path) {
  fs::path folder = stick;
  fs::path deepest = stick;
  std::error_code error;
  for (const fs::path& name : path.lexically_relative(stick).parent_path()) {
    folder /= name;
    if (!fs::exists(fs::symlink_status(folder, error))) break;
    if (!fs::is_directory(folder, error)) {
      return folder.string() + ": is not a folder, and " + path.string() + " would go in it";
    }
    deepest = folder;
  }
  if (::access(deepest.c_str(), W_OK) != 0) {
    return deepest.string() + ": cannot be written: " + std::strerror(errno);
  }
  return {};
}

}  // namespace

std::string FileDestinationProblem(const fs::path& stick, const fs::path& path) {
  if (std::string problem = ParentProblem(stick, path); !problem.empty()) return problem;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return {};
  if (!fs::is_regular_file(status)) {
    return path.string() + ": is not a regular file, and only a file is replaced";
  }
  // A file is replaced by a rename; opening it for writing, without writing, finds the immutable
  // and append-only ones a rename cannot replace. Read-only bits do not stop a rename.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno != EACCES) {
    return path.string() + ": cannot be replaced: " + std::strerror(errno);
  }
  if (fd >= 0) ::close(fd);
  return {};
}

std::string FolderDestinationProblem(const fs::path& stick, const fs::path& path) {
  if (std::string problem = ParentProblem(stick, path); !problem.empty()) return problem;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error)) || fs::is_directory(path, error)) return {};
  return path.string() + ": is not a folder";
}
