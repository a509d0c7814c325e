/*
 * Makes a folder with a unique name through mkdtemp and removes it, with everything in it, on
 * destruction. The file helpers take paths relative to it.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "psp-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the name of the folder it made.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string& relative, const std::string& content) const {
  std::filesystem::create_directories((path_ / relative).parent_path());
  std::ofstream(path_ / relative, std::ios::binary) << content;
}

std::string TempFolder::Read(const std::string& relative) const {
  std::ifstream file(path_ / relative, std::ios::binary);
  std::ostringstream content;
  // For an absent file the stream has no content to copy, so the result is "".
  content << file.rdbuf();
  return content.str();
}

bool TempFolder::Exists(const std::string& relative) const {
  // symlink_status lets a link whose target is gone still count as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / relative));
}

void TempFolder::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(path_ / relative);
}
