/*
 * Checks before a run whether a path can take an output file: a name is given, it is not a folder,
 * and its folder exists and is writable.
 */
#include "output_file.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

std::string OutputFileProblem(const std::string& path) {
  std::error_code error;
  if (path.empty()) return "a file name is needed";
  if (fs::is_directory(path, error)) return path + ": is a folder";
  // A bare file name has no parent, so its folder is the current one.
  const fs::path folder = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path();
  if (!fs::is_directory(folder, error)) return path + ": its folder does not exist";
  if (access(folder.c_str(), W_OK) != 0) return path + ": its folder cannot be written";
  return {};
}
