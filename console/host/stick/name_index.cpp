#include "stick/name_index.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "stick/fat_name.h"

namespace host {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// FAT's step, taken for every file system not known to keep finer timestamps.
constexpr std::int64_t kCoarsestStep = 2 * kNanosecondsPerSecond;

std::int64_t Nanoseconds(const timespec& time) {
  return time.tv_sec * kNanosecondsPerSecond + time.tv_nsec;
}

// What moves when an entry of the folder is added, removed or renamed, or the folder replaced.
bool SameStamp(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_nlink == b.st_nlink && Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) &&
         Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

// The step of the folder's timestamps: local file systems known to keep nanoseconds stamp a change
// with the kernel's coarse clock; any other may step as coarsely as FAT.
std::int64_t TimestampStep(const std::filesystem::path& folder) {
  struct statfs system {};
  if (::statfs(folder.c_str(), &system) != 0) return kCoarsestStep;
  switch (system.f_type) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC: {
      timespec resolution{};
      if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return kCoarsestStep;
      return Nanoseconds(resolution);
    }
    default:
      return kCoarsestStep;
  }
}

}  // namespace

std::optional<std::string> NameIndex::Find(const std::filesystem::path& folder,
                                           std::string_view name) {
  struct stat stamp {};
  if (::lstat(folder.c_str(), &stamp) != 0) return std::nullopt;
  const std::string& key = folder.native();
  auto held = folders_.find(key);
  const bool same = held != folders_.end() && SameStamp(held->second.stamp, stamp);
  if (same && held->second.settled) {
    held->second.lastUse = ++uses_;
    return Lookup(held->second, name);
  }
  if (held != folders_.end()) Forget(folder);
  auto read = Read(folder, stamp);
  if (!read) return std::nullopt;
  ++foldersRead_;
  if (!same) entriesRead_ += read->entries;
  auto found = Lookup(*read, name);
  Keep(key, std::move(*read));
  return found;
}

void NameIndex::Forget(const std::filesystem::path& folder) {
  auto held = folders_.find(folder.native());
  if (held == folders_.end()) return;
  namesHeld_ -= held->second.entries;
  folders_.erase(held);
}

std::uint64_t NameIndex::TakeEntriesRead() { return std::exchange(entriesRead_, 0); }

std::optional<std::string> NameIndex::Lookup(const Folder& folder, std::string_view name) {
  auto variants = folder.names.find(FoldedName(name));
  if (variants == folder.names.end()) return std::nullopt;
  const std::vector<std::string>& real = variants->second;
  if (std::binary_search(real.begin(), real.end(), name)) return std::string(name);
  return real.front();
}

std::optional<NameIndex::Folder> NameIndex::Read(const std::filesystem::path& folder,
                                                 const struct stat& stamp) {
  // Taken before the listing: any change from here on is stamped no earlier than this.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::int64_t step = TimestampStep(folder);
  Folder read{stamp, false, 0, 0, {}};
  // Only a stamp within the last step can be shared by a change still to come; one in the future
  // (a stick's clock ahead) cannot, and must not keep a folder read again at every lookup.
  const auto recent = [&](const timespec& time) {
    return Nanoseconds(time) + step > Nanoseconds(now) && Nanoseconds(time) <= Nanoseconds(now);
  };
  read.settled = !recent(stamp.st_mtim) && !recent(stamp.st_ctim);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entryName(entry->d_name);
    if (entryName != "." && entryName != "..") {
      read.names[FoldedName(entryName)].emplace_back(entryName);
      ++read.entries;
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return std::nullopt;
  for (auto& [folded, real] : read.names) std::sort(real.begin(), real.end());
  return read;
}

void NameIndex::Keep(const std::string& key, Folder folder) {
  if (folder.entries > kMaxNames) return;
  while (!folders_.empty() &&
         (folders_.size() >= kMaxFolders || namesHeld_ + folder.entries > kMaxNames)) {
    auto oldest = std::min_element(
        folders_.begin(), folders_.end(),
        [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    namesHeld_ -= oldest->second.entries;
    folders_.erase(oldest);
  }
  folder.lastUse = ++uses_;
  namesHeld_ += folder.entries;
  folders_.emplace(key, std::move(folder));
}

}  // namespace host
