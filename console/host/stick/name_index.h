// The names of the stick's folders, kept per folder while the folder stays as it was, so a lookup
// costs a stat of the folder rather than a scan of its entries, and a listing goes on from the
// last name it showed rather than holding every name. Folders are named by an open descriptor and
// known by their identity on the host, so a lookup costs the same at any depth.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

class NameIndex {
 public:
  // The entry of the folder open as `folder` whose name folds as `name` does: the exact name
  // first, then the first in name order, so the choice never depends on the host's listing order.
  std::optional<std::string> Find(int folder, std::string_view name);
  // The first entry of the folder after `after` in name order (from its first when null) that a
  // listing shows: a name FAT holds as it is, of a file or a folder. `work` grows by the work of
  // the entries the listing went over, the one returned included.
  std::optional<std::string> NextListed(int folder, const std::string* after, std::uint64_t& work);
  // The stick changed `folder`: its names are read again at its next lookup.
  void Forget(const std::filesystem::path& folder);
  // The work of the entries read from the host since the last call, counted only when the console
  // would see a reason to read them (a folder not held, or changed), never for a cautious re-read
  // that the host's timestamps call for, so it depends on the calls and the folders alone.
  std::uint64_t TakeWorkDone();
  // Folders read from the host so far, cautious re-reads included: for tests.
  std::uint64_t FoldersRead() const { return foldersRead_; }

  // Reading an entry costs, in bytes moved, kWorkPerSlot for each 32-byte slot FAT's folder
  // holds for its name: a short entry, and one for every 13 characters of its long name. The host
  // reads an entry and hashes and checks its name at about what moving 256 bytes costs for each
  // slot's worth of name; a memory stick would take far longer to read the slots.
  static constexpr std::uint64_t kWorkPerSlot = 256;
  static constexpr std::uint64_t EntryWork(std::size_t nameLength) {
    return kWorkPerSlot * (1 + (nameLength + 12) / 13);
  }

  // Folders held at most, and their names in all; a larger folder is read at every lookup. A
  // path as deep as the host allows (2,048 levels in 4,096 bytes) fits.
  static constexpr std::size_t kMaxFolders = 4096;
  static constexpr std::size_t kMaxNames = 100000;

 private:
  struct Key {
    dev_t device;
    ino_t inode;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<ino_t>()(key.inode) ^ (std::hash<dev_t>()(key.device) << 1);
    }
  };
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  struct Folder {
    struct stat stamp;
    // The folder's last change is older than one step of the host's timestamps, so any later
    // change shows in its stamp; an unsettled folder is read again at each lookup.
    bool settled = false;
    std::string names;                  // each name followed by a NUL, in the host's order
    std::vector<std::uint32_t> starts;  // where each name begins in `names`
    std::vector<bool> listed;           // whether a listing shows it
    // Chains of the names by the hash of their folded form: no allocation per name.
    std::vector<std::uint32_t> buckets;
    std::vector<std::uint32_t> chained;
    std::vector<std::uint32_t> byName;  // the names in name order, made at the first listing
    std::list<Key>::iterator use;       // its place among the folders held, the latest first
    std::uint64_t work = 0;             // what reading its entries costs

    std::size_t entries() const { return starts.size(); }
    std::string_view Name(std::uint32_t i) const { return names.c_str() + starts[i]; }
  };

  // The folder's names as they are now: held, or read again. Null when it cannot be read.
  Folder* Current(int folder);
  static std::optional<std::string> Lookup(const Folder& folder, std::string_view name);
  static std::optional<Folder> Read(int folder, const struct stat& stamp);
  Folder* Keep(const Key& key, Folder folder);
  void Drop(std::unordered_map<Key, Folder, KeyHash>::iterator held);

  std::unordered_map<Key, Folder, KeyHash> folders_;
  std::list<Key> uses_;  // the folders held, the latest used first
  std::size_t namesHeld_ = 0;
  Folder unkept_;  // the last folder read that was too large to hold
  std::uint64_t workDone_ = 0;
  std::uint64_t foldersRead_ = 0;
};

}  // namespace host
