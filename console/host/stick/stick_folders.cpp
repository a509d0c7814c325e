// The stick's folders: made, removed, listed, asked about and changed to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/date_time.h"
#include "console/errors.h"
#include "stick/errno_error.h"
#include "stick/fat_name.h"
#include "stick/stick.h"

namespace host {

namespace {

// The host's permission bits are never passed on: every file and folder reports these access bits
// and all the attribute access bits.
constexpr SceMode kEveryAccess = 0777;
constexpr SceUInt kEveryAttributeAccess = 0x7;
// FAT keeps a change time to two seconds.
constexpr std::int64_t kFatTimeStep = 2;

}  // namespace

// Files and folder listings take descriptors from one table, so both maps count toward the limit:
// with 63 open, the next open makes 64, and the one after that is refused.
bool Stick::DescriptorsFull() const { return files_.size() + folders_.size() >= kMaxOpenFiles; }

int Stick::FillStatus(int from, const char* path, SceIoStat& status) {
  struct stat host {};
  // AT_SYMLINK_NOFOLLOW gives a symbolic link its own status, so the check below refuses it, along
  // with devices and sockets, as kErrorAccess instead of following it.
  if (::fstatat(from, path, &host, AT_SYMLINK_NOFOLLOW) != 0) return ErrorFromErrno(errno);
  if (!S_ISDIR(host.st_mode) && !S_ISREG(host.st_mode)) return kErrorAccess;
  const bool folder = S_ISDIR(host.st_mode);
  status = SceIoStat{};
  status.mode = (folder ? kIoModeFolder : kIoModeFile) | kEveryAccess;
  status.attributes = (folder ? kIoAttributeFolder : kIoAttributeFile) | kEveryAttributeAccess;
  status.size = folder ? 0 : static_cast<SceOff>(host.st_size);
  // Rounds the change time down to FAT's two-second step, so 1001 seconds becomes 1000; DateTimeOf
  // takes microseconds.
  const std::int64_t seconds = host.st_mtim.tv_sec - host.st_mtim.tv_sec % kFatTimeStep;
  status.modified = DateTimeOf(seconds * 1'000'000);
  // All three times are reported as the change time.
  status.created = status.modified;
  status.accessed = status.modified;
  return 0;
}

int Stick::MakeFolder(const char* path, const Module* caller) {
  // Precheck comes first, so any error it reports wins over an error in the path; true marks a
  // call that changes the stick.
  if (int error = Precheck("sceIoMkdir", true)) return error;
  auto resolved = Resolve(path, caller);
  if (auto* error = std::get_if<int>(&resolved)) return *error;
  const Resolved& target = std::get<Resolved>(resolved);
  if (target.exists) return kErrorExists;
  {
    // The braces end folderTime right after mkdir, before the new folder is stamped with the
    // clock's time.
    const FolderTimeKept folderTime(clock_, target.hostPath.parent_path());
    if (::mkdir(target.hostPath.c_str(), 0755) != 0) return ErrorFromErrno(errno);
  }
  StampWithClock(clock_, target.hostPath);
  // Drops the parent's cached names, so the next lookup or listing reads the folder again and sees
  // the new entry.
  index_.Forget(target.hostPath.parent_path());
  // Only a change that succeeded is counted toward a power cut; every earlier return leaves the
  // count as it was.
  CountChange();
  return 0;
}

int Stick::RemoveFolder(const char* path, const Module* caller) {
  if (int error = Precheck("sceIoRmdir", true)) return error;
  auto resolved = Resolve(path, caller);
  if (auto* error = std::get_if<int>(&resolved)) return *error;
  const Resolved& target = std::get<Resolved>(resolved);
  if (!target.exists) return kErrorNotFound;
  if (target.name.empty()) return kErrorAccess;  // the stick's root stays
  // A file is refused here with kErrorNotDirectory, before rmdir and its errno come into play.
  if (!std::filesystem::is_directory(target.hostPath)) return kErrorNotDirectory;
  const FolderTimeKept folderTime(clock_, target.hostPath.parent_path());
  // A folder that still holds entries fails here, and its errno becomes the console's error.
  if (::rmdir(target.hostPath.c_str()) != 0) return ErrorFromErrno(errno);
  index_.Forget(target.hostPath.parent_path());
  CountChange();
  return 0;
}

int Stick::OpenFolder(const char* path, const Module* owner) {
  if (int error = Precheck("sceIoDopen", false)) return error;
  // A full table is refused before the path is resolved.
  if (DescriptorsFull()) return kErrorTooManyFiles;
  auto resolved = Resolve(path, owner);
  if (auto* error = std::get_if<int>(&resolved)) return *error;
  const Resolved& target = std::get<Resolved>(resolved);
  if (!target.exists) return kErrorNotFound;
  // O_DIRECTORY makes a file fail with ENOTDIR, which is reported as kErrorNotDirectory below.
  HostFd folder(::open(target.hostPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno == ENOTDIR ? kErrorNotDirectory : ErrorFromErrno(errno);
  const int fd = nextFd_++;
  // The root starts with no dots; any other folder starts with two to show, and with no name shown
  // yet.
  folders_[fd] = {std::move(folder), target.name.empty() ? 0 : 2, std::nullopt, 0, owner};
  return fd;
}

int Stick::ReadFolder(int fd, SceIoDirent& entry) {
  if (int error = Precheck("sceIoDread", false)) return error;
  auto found = folders_.find(fd);
  if (found == folders_.end()) return kErrorBadDescriptor;
  OpenFolderList& list = found->second;
  SceIoStat status{};
  std::string name;
  // An entry removed since the folder was read is passed over.
  for (bool shown = false; !shown;) {
    const bool dot = list.dotsLeft > 0;
    if (dot) {
      // dotsLeft counts down from 2, giving "." and then "..".
      name = list.dotsLeft-- == 2 ? "." : "..";
    } else {
      // Stops at FAT's 65536 entries per folder; the dots are not counted.
      if (list.shown >= kMaxFolderEntries) return 0;
      // Asks for the first name after the last one shown, so a listing resumes by name, not by
      // position; work_ is passed so the host entries it reads are charged.
      auto next = index_.NextListed(list.folder.get(), list.last ? &*list.last : nullptr, work_);
      if (!next) return 0;
      name = *next;
      // last moves on even if the status below fails, so a name removed since the listing began is
      // passed over instead of being retried forever.
      list.last = std::move(*next);
    }
    work_ += kWorkPerLevel;
    // A name that has vanished, or is neither a file nor a folder, fails here and the loop takes
    // the next one.
    shown = FillStatus(list.folder.get(), name.c_str(), status) == 0;
    if (shown && !dot) ++list.shown;
  }
  // privateData is the module's own pointer, kept across the reset that clears the rest of the
  // entry.
  const std::uint32_t privateData = entry.privateData;
  entry = SceIoDirent{};
  entry.stat = status;
  entry.privateData = privateData;
  // Copies at most 255 bytes; the reset leaves the 256th byte zero, so the name always ends in a
  // NUL.
  std::memcpy(entry.name, name.data(), std::min(name.size(), sizeof entry.name - 1));
  return 1;
}

int Stick::CloseFolder(int fd) {
  // The descriptor is freed before Precheck, so a listing is closed even when an injected fault or
  // a power cut fails the call.
  if (folders_.erase(fd) == 0) return kErrorBadDescriptor;
  return Precheck("sceIoDclose", false);
}

int Stick::Status(const char* path, SceIoStat& status, const Module* caller) {
  if (int error = Precheck("sceIoGetstat", false)) return error;
  auto resolved = Resolve(path, caller);
  if (auto* error = std::get_if<int>(&resolved)) return *error;
  const Resolved& target = std::get<Resolved>(resolved);
  if (!target.exists) return kErrorNotFound;
  // AT_FDCWD makes fstatat take the whole host path as given.
  return FillStatus(AT_FDCWD, target.hostPath.c_str(), status);
}

int Stick::ChangeFolder(const char* path, const Module* caller) {
  if (int error = Precheck("sceIoChdir", false)) return error;
  auto resolved = Resolve(path, caller);
  if (auto* error = std::get_if<int>(&resolved)) return *error;
  const Resolved& target = std::get<Resolved>(resolved);
  if (!target.exists) return kErrorNotFound;
  if (!std::filesystem::is_directory(target.hostPath)) return kErrorNotDirectory;
  // The path relative to the root: root/A/B gives "A/B", and the root itself gives ".", which is
  // stored as plain "ms0:/".
  const std::string inside = target.hostPath.lexically_relative(root_).generic_string();
  // Keyed by caller, so each module has its own current folder.
  currentFolders_[caller] = "ms0:/" + (inside == "." ? std::string() : inside);
  return 0;
}

}  // namespace host
