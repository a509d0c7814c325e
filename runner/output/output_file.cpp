#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotAFile = "is not a regular file, and only a file is replaced";

}  // namespace

std::string OutputFileProblem(const std::string& path) {
  std::error_code error;
  if (path.empty()) return "a file name is needed";
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) return path + ": is a folder";
  if (fs::exists(status) && !fs::is_regular_file(status)) return path + ": " + kNotAFile;
  const fs::path folder = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path();
  if (!fs::is_directory(folder, error)) return path + ": its folder does not exist";
  if (access(folder.c_str(), W_OK) != 0) return path + ": its folder cannot be written";
  return {};
}

std::variant<std::FILE*, std::string> OpenOutputFile(const std::string& path) {
  // Opening some devices for writing acts on them: look before opening.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return std::string(kNotAFile);
  }
  // Non-blocking and not truncating until the descriptor is known to be a regular file: a pipe
  // may have taken the path's place since the look.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return std::string(errno == ENXIO ? kNotAFile : std::strerror(errno));
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::string(kNotAFile);
  }
  std::FILE* file = nullptr;
  if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0 ||
      (file = ::fdopen(fd, "wb")) == nullptr) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return reason;
  }
  return file;
}
