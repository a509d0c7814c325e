// The names of the stick's folders, kept per folder while the folder stays as it was, so a lookup
// costs a stat of the folder rather than a scan of its entries.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

class NameIndex {
 public:
  // The entry of `folder` whose name folds as `name` does: the exact name first, then the first in
  // name order, so the choice never depends on the host's listing order.
  std::optional<std::string> Find(const std::filesystem::path& folder, std::string_view name);
  // The stick changed `folder`: its names are read again at its next lookup.
  void Forget(const std::filesystem::path& folder);
  // Entries read from the host since the last call, counted only when the console would see a
  // reason to read them (a folder not held, or changed), never for a cautious re-read that the
  // host's timestamps call for, so the count depends on the calls and the folders alone.
  std::uint64_t TakeEntriesRead();
  // Folders read from the host so far, cautious re-reads included: for tests.
  std::uint64_t FoldersRead() const { return foldersRead_; }

  // Folders held at most, and their names in all; a larger folder is read at every lookup.
  static constexpr std::size_t kMaxFolders = 64;
  static constexpr std::size_t kMaxNames = 100000;

 private:
  struct Folder {
    struct stat stamp;
    // The folder's last change is older than one step of the host's timestamps, so any later
    // change shows in its stamp; an unsettled folder is read again at each lookup.
    bool settled;
    std::size_t entries;
    std::uint64_t lastUse;
    // Folded name -> the real names that fold to it, in name order.
    std::unordered_map<std::string, std::vector<std::string>> names;
  };

  static std::optional<std::string> Lookup(const Folder& folder, std::string_view name);
  static std::optional<Folder> Read(const std::filesystem::path& folder, const struct stat& stamp);
  void Keep(const std::string& key, Folder folder);

  std::unordered_map<std::string, Folder> folders_;
  std::size_t namesHeld_ = 0;
  std::uint64_t uses_ = 0;
  std::uint64_t entriesRead_ = 0;
  std::uint64_t foldersRead_ = 0;
};

}  // namespace host
