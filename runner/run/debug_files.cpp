/*
 * Picks the file gdb should read a module's symbols from. The constructor canonicalises the stick
 * once. For lists the candidates in order: the debug folder first, then, for an author's module,
 * debug/ beside it, then beside it. It returns the first candidate that Safe accepts.
 * DebugFolderProblem checks a user's folder with the same Inside test.
 */
#include "run/debug_files.h"

#include <sys/stat.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Whether `path`, made canonical, lies in the canonical folder `folder`.
bool Inside(const fs::path& path, const fs::path& folder) {
  // Compares component by component, not by characters: /a/bc/x is not inside /a/b, because bc and
  // b differ as whole names.
  auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

fs::path Canonical(const fs::path& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  return error ? fs::path() : canonical;
}

}  // namespace

DebugFiles::DebugFiles(const fs::path& stick, std::optional<fs::path> debugFolder,
                       const std::vector<std::string>& authorModules)
    : stick_(Canonical(stick)),
      debugFolder_(std::move(debugFolder)),
      authorModules_(authorModules.begin(), authorModules.end()) {}

std::string DebugFiles::Safe(const fs::path& candidate) const {
  struct stat status {};
  // lstat looks at the candidate itself, so a link, pipe or folder is refused before canonical
  // would follow it.
  if (::lstat(candidate.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  const fs::path canonical = Canonical(candidate);
  // A stick that could not be made canonical refuses every file, since no file can then be shown
  // to lie outside it.
  if (canonical.empty() || stick_.empty() || Inside(canonical, stick_)) return {};
  return canonical.string();
}

std::string DebugFiles::For(const std::string& modulePath) const {
  const fs::path module(modulePath);
  const std::string name = module.stem().string() + ".elf";
  std::vector<fs::path> candidates;
  if (debugFolder_) candidates.push_back(*debugFolder_ / name);
  // The build keeps each module's linked image, with its debugging information, in debug/ beside
  // it; a module built by hand may keep it right beside.
  if (authorModules_.contains(modulePath)) {
    candidates.push_back(module.parent_path() / "debug" / name);
    candidates.push_back(module.parent_path() / name);
  }
  for (const fs::path& candidate : candidates) {
    if (std::string safe = Safe(candidate); !safe.empty()) return safe;
  }
  return {};
}

std::string DebugFolderProblem(const fs::path& folder, const fs::path& stick) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return folder.string() + ": no such folder";
  const fs::path canonicalStick = Canonical(stick);
  if (!canonicalStick.empty() && Inside(Canonical(folder), canonicalStick)) {
    return folder.string() +
           " is on the stick, whose files the modules write: debug files come from the author's "
           "side only";
  }
  return {};
}
