/*
 * Reads a whole regular file into memory, or returns a message saying why it cannot. The path is
 * checked with stat before opening and checked again on the open descriptor. Files over the limit
 * are refused before anything is read.
 */
#include "common/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  return "is not a regular file";
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> ReadFileBytes(const std::string& path,
                                                                   std::uint64_t limit) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return std::string("cannot read the file: ") + std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return KindOf(status.st_mode);
  // Non-blocking, so a file swapped for a pipe since the check cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot read the file: ") + std::strerror(errno);
  std::variant<std::vector<std::uint8_t>, std::string> result;
  // Checks again on the descriptor itself, since the path may have been replaced between stat and
  // open.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    result = KindOf(status.st_mode);
  } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
    result = "is larger than " + std::to_string(limit) + " bytes";
  } else {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    // Stops at end of file or on an error. A read interrupted by a signal is retried.
    while (got < bytes.size()) {
      const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) break;
      got += static_cast<std::size_t>(read);
    }
    // Fewer bytes than fstat reported means the file shrank or a read failed.
    if (got == bytes.size()) {
      result = std::move(bytes);
    } else {
      result = std::string("cannot read the file: it changed or failed while being read");
    }
  }
  ::close(fd);
  return result;
}

}  // namespace host
