#include "stick/host_rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host {

namespace {

bool LacksNoReplace(int error) { return error == EINVAL || error == ENOSYS; }

bool LacksLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

}  // namespace

int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                           RenameMeans means) {
  if (means == RenameMeans::kAll) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!LacksNoReplace(errno)) return errno;
  }
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) return errno;
  if (!S_ISDIR(source.st_mode) && means != RenameMeans::kWithoutNoReplaceOrLinks) {
    // A link fails atomically when the name is taken; removing the old name then moves the file.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      const int error = errno;
      ::unlink(to.c_str());
      return error;
    }
    if (!LacksLinks(errno)) return errno;
  }
  // No atomic way is left (a folder, or no hard links): rename() replaces a file or an empty
  // folder, so the name is checked free just before, and an entry made in between is replaced.
  struct stat target {};
  if (::lstat(to.c_str(), &target) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace host
