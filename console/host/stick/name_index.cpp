#include "stick/name_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <numeric>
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
std::int64_t TimestampStep(int folder) {
  struct statfs system {};
  if (::fstatfs(folder, &system) != 0) return kCoarsestStep;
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

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Eight bytes with their ASCII capitals in lower case, all at once.
std::uint64_t FoldedWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t low = word & (0x7F * kOnes);
  const std::uint64_t fromA = low + (0x80 - 'A') * kOnes;
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t capital = fromA & ~pastZ & ~word & (0x80 * kOnes);
  return word | capital >> 2;
}

// A hash of the name as FoldedName gives it, eight bytes a step: every name of a folder is hashed
// when it is read.
std::uint64_t FoldedHash(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325u ^ name.size();
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    hash = (hash ^ FoldedWord(word)) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 29;
  }
  for (; at < name.size(); ++at) {
    hash = (hash ^ static_cast<unsigned char>(Folded(name[at]))) * 0x100000001B3u;
  }
  return hash;
}

bool FoldAlike(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Folded(x) == Folded(y); });
}

// Whether a listing shows the entry: a name FAT holds as it is, for a file or a folder.
bool Listed(DIR* listing, const dirent& entry) {
  const std::string_view name(entry.d_name);
  const auto stored = FatName(name);
  const auto* fat = std::get_if<std::string_view>(&stored);
  if (fat == nullptr || *fat != name) return false;
  if (entry.d_type == DT_REG || entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return ::fstatat(::dirfd(listing), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

}  // namespace

std::optional<std::string> NameIndex::Find(int folder, std::string_view name) {
  const Folder* current = Current(folder);
  if (current == nullptr) return std::nullopt;
  return Lookup(*current, name);
}

std::optional<std::string> NameIndex::NextListed(int folder, const std::string* after,
                                                 std::uint64_t& work) {
  Folder* current = Current(folder);
  if (current == nullptr) return std::nullopt;
  std::vector<std::uint32_t>& byName = current->byName;
  if (byName.size() != current->entries()) {
    byName.resize(current->entries());
    std::iota(byName.begin(), byName.end(), 0u);
    std::sort(byName.begin(), byName.end(), [current](std::uint32_t a, std::uint32_t b) {
      return current->Name(a) < current->Name(b);
    });
  }
  auto next = byName.begin();
  if (after != nullptr) {
    next = std::upper_bound(
        byName.begin(), byName.end(), std::string_view(*after),
        [current](std::string_view name, std::uint32_t i) { return name < current->Name(i); });
  }
  for (; next != byName.end(); ++next) {
    work += EntryWork(current->Name(*next).size());
    if (current->listed[*next]) return std::string(current->Name(*next));
  }
  return std::nullopt;
}

NameIndex::Folder* NameIndex::Current(int folder) {
  struct stat stamp {};
  if (::fstat(folder, &stamp) != 0) return nullptr;
  const Key key{stamp.st_dev, stamp.st_ino};
  auto held = folders_.find(key);
  const bool same = held != folders_.end() && SameStamp(held->second.stamp, stamp);
  if (same && held->second.settled) {
    uses_.splice(uses_.begin(), uses_, held->second.use);
    return &held->second;
  }
  if (held != folders_.end()) Drop(held);
  auto read = Read(folder, stamp);
  if (!read) return nullptr;
  ++foldersRead_;
  if (!same) workDone_ += read->work;
  return Keep(key, std::move(*read));
}

void NameIndex::Forget(const std::filesystem::path& folder) {
  struct stat stamp {};
  if (::lstat(folder.c_str(), &stamp) != 0) return;
  auto held = folders_.find(Key{stamp.st_dev, stamp.st_ino});
  if (held != folders_.end()) Drop(held);
}

void NameIndex::Drop(std::unordered_map<Key, Folder, KeyHash>::iterator held) {
  namesHeld_ -= held->second.entries();
  uses_.erase(held->second.use);
  folders_.erase(held);
}

std::uint64_t NameIndex::TakeWorkDone() { return std::exchange(workDone_, 0); }

std::optional<std::string> NameIndex::Lookup(const Folder& folder, std::string_view name) {
  if (folder.buckets.empty()) return std::nullopt;
  const std::uint64_t mask = folder.buckets.size() - 1;
  std::optional<std::string_view> first;
  for (std::uint32_t i = folder.buckets[FoldedHash(name) & mask]; i != kNone;
       i = folder.chained[i]) {
    const std::string_view candidate = folder.Name(i);
    if (!FoldAlike(candidate, name)) continue;
    if (candidate == name) return std::string(candidate);
    if (!first || candidate < *first) first = candidate;
  }
  if (!first) return std::nullopt;
  return std::string(*first);
}

std::optional<NameIndex::Folder> NameIndex::Read(int folder, const struct stat& stamp) {
  // Taken before the listing: any change from here on is stamped no earlier than this.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::int64_t step = TimestampStep(folder);
  Folder read;
  read.stamp = stamp;
  // Only a stamp within the last step can be shared by a change still to come; one in the future
  // (a stick's clock ahead) cannot, and must not keep a folder read again at every lookup.
  const auto recent = [&](const timespec& time) {
    return Nanoseconds(time) + step > Nanoseconds(now) && Nanoseconds(time) <= Nanoseconds(now);
  };
  read.settled = !recent(stamp.st_mtim) && !recent(stamp.st_ctim);
  const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    ::close(listingFd);
    return std::nullopt;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entryName(entry->d_name);
    if (entryName != "." && entryName != "..") {
      read.starts.push_back(static_cast<std::uint32_t>(read.names.size()));
      read.names.append(entryName);
      read.names.push_back('\0');
      read.listed.push_back(Listed(listing, *entry));
      read.work += EntryWork(entryName.size());
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return std::nullopt;
  read.names.shrink_to_fit();
  const std::size_t count = read.entries();
  read.buckets.assign(std::bit_ceil(std::max<std::size_t>(2 * count, 1)), kNone);
  read.chained.assign(count, kNone);
  const std::uint64_t mask = read.buckets.size() - 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t& bucket = read.buckets[FoldedHash(read.Name(i)) & mask];
    read.chained[i] = bucket;
    bucket = i;
  }
  return read;
}

NameIndex::Folder* NameIndex::Keep(const Key& key, Folder folder) {
  if (folder.entries() > kMaxNames) {
    unkept_ = std::move(folder);
    return &unkept_;
  }
  while (!folders_.empty() &&
         (folders_.size() >= kMaxFolders || namesHeld_ + folder.entries() > kMaxNames)) {
    Drop(folders_.find(uses_.back()));
  }
  namesHeld_ += folder.entries();
  uses_.push_front(key);
  folder.use = uses_.begin();
  return &folders_.insert_or_assign(key, std::move(folder)).first->second;
}

}  // namespace host
