#include "stick_setup/stick_paths.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStickDevice = "ms0:/";

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The entry of `folder` named `name` in any case, the exact name first; `name` when none is.
std::string EntryNamed(const fs::path& folder, const std::string& name) {
  std::error_code error;
  if (fs::exists(folder / name, error)) return name;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string found = entry.path().filename().string();
    if (SameIgnoringCase(found, name)) return found;
  }
  return name;
}

bool Inside(const fs::path& path, const fs::path& root) {
  const auto [stop, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return stop == root.end();
}

}  // namespace

std::variant<fs::path, std::string> StickFile(const fs::path& stick, const std::string& relative) {
  // ".." drops the name before it, never a link's target; at the stick's root it leaves the stick.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name != "..") {
      names.push_back(std::move(name));
    } else if (names.empty()) {
      return relative + ": \"..\" would lead out of the stick";
    } else {
      names.pop_back();
    }
  }
  fs::path path = stick;
  for (const std::string& name : names) path /= EntryNamed(path, name);
  // A link on the stick may point anywhere; what it leads to must stay on the stick.
  std::error_code error;
  const fs::path root = fs::weakly_canonical(stick, error);
  const fs::path real = fs::weakly_canonical(path, error);
  if (error || !Inside(real, root)) return relative + ": leads out of the stick";
  return path;
}

bool IsStickPath(const std::string& consolePath) {
  return consolePath.size() >= kStickDevice.size() &&
         SameIgnoringCase(std::string_view(consolePath).substr(0, kStickDevice.size()),
                          kStickDevice);
}

std::variant<fs::path, std::string> StickFileOfConsolePath(const fs::path& stick,
                                                           const std::string& consolePath) {
  if (!IsStickPath(consolePath)) return consolePath + ": not on the memory stick (ms0:/)";
  return StickFile(stick, consolePath.substr(kStickDevice.size()));
}
