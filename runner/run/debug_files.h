// The debug files gdb reads the console modules' symbols from. gdb opens whatever file it is named
// and trusts what it reads, so they come only from the author's side: beside a module the author
// named (--plugin, or the default modules of the build), or from --debug-dir. Never from the
// stick, whose files the modules write, and never a link or anything but a regular file: a pipe
// would hold gdb for ever.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

class DebugFiles {
 public:
  // `authorModules` are the module paths the author named; a module booted from the stick is
  // none of them.
  DebugFiles(const std::filesystem::path& stick, std::optional<std::filesystem::path> debugFolder,
             const std::vector<std::string>& authorModules);

  // NAME.elf for the module at `modulePath` (NAME its file name's stem): in the debug folder, else
  // for an author's module in debug/ beside it or beside it. The first that is a regular file
  // outside the stick, as an absolute path without links; empty when none is.
  std::string For(const std::string& modulePath) const;

 private:
  std::string Safe(const std::filesystem::path& candidate) const;

  std::filesystem::path stick_;
  std::optional<std::filesystem::path> debugFolder_;
  std::set<std::string> authorModules_;
};

// Why `folder` cannot be the debug folder (not a folder, or on the stick), or empty.
std::string DebugFolderProblem(const std::filesystem::path& folder,
                               const std::filesystem::path& stick);
