// The changes --install-on makes to a stick, kept so that a write failing halfway is taken back
// and the stick left as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class InstallJournal {
 public:
  // Makes `folder` and every missing folder above it; returns why it could not, or empty.
  std::string MakeFolders(const std::filesystem::path& folder);
  // Replaces `path` whole with `bytes`; `before` is what it held, none when it was absent.
  // Returns why it could not, or empty.
  std::string Write(const std::filesystem::path& path, std::string_view bytes,
                    std::optional<std::string> before);
  // Takes back every change, the last first; returns what could not be taken back, or empty.
  std::string Undo();

 private:
  std::vector<std::filesystem::path> folders_;
  std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> files_;
};
