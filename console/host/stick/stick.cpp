/*
 * Emulates the console's memory stick on top of a host folder. Every call first passes Precheck,
 * which counts calls per service for injected failures and refuses when the stick is missing, the
 * power is cut or the stick is write protected. Calls that change the stick then call CountChange,
 * which can cut the power after a set number of changes. Paths go through Resolve and ResolveFrom,
 * which map device paths onto host paths case-insensitively through index_; any folder whose
 * entries change is then forgotten by the index. Open files sit in files_ by console descriptor
 * with their host descriptor, access and owning module, while work_ gathers a cost that
 * TakeWorkDone hands out together with the index's.
 */
#include "stick/stick.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "console/errors.h"
#include "console/io.h"
#include "stick/errno_error.h"
#include "stick/fat_name.h"

namespace host {

namespace {

// Compared against the text's prefix after ASCII folding, so "MS0:" matches too; it is already
// lower case, so it needs no folding itself.
constexpr std::string_view kDevice = "ms0:";

// Only a regular file itself counts: symlink_status does not follow a link, and a status that
// cannot be read gives false.
bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

}  // namespace

// An empty root, or one that canonical() cannot resolve because it does not exist, marks the stick
// missing, so every call then reports no device.
Stick::Stick(const std::filesystem::path& root) {
  if (root.empty()) {
    missing_ = true;
    return;
  }
  std::error_code error;
  root_ = std::filesystem::canonical(root, error);
  if (error) missing_ = true;
}

// files_ holds plain host descriptors, so any still open are closed here.
Stick::~Stick() {
  for (auto& [fd, file] : files_) ::close(file.hostFd);
}

// An occurrence of 0 fails every call to the service; n fails only the nth call counted from now,
// since the count restarts.
void Stick::FailCall(const std::string& service, int occurrence) {
  failures_[service] = occurrence;
  calls_[service] = 0;
}

// The call is counted before any refusal, so a failure planned for call n also counts calls
// refused for another reason. The refusals come in order: no device, then the injected I/O error,
// then read-only for calls that change the stick.
int Stick::Precheck(const char* service, bool changes) {
  const int call = ++calls_[service];
  if (missing_ || powerCut_) return kErrorNoDevice;
  if (auto failure = failures_.find(service);
      failure != failures_.end() && (failure->second == 0 || failure->second == call)) {
    return kErrorIo;
  }
  if (changes && writeProtected_) return kErrorReadOnly;
  return 0;
}

// A negative countdown means no cut is planned. Otherwise the change that brings it to zero or
// below cuts the power: with 2, the second change cuts it, and later calls fail with no device.
void Stick::CountChange() {
  if (changesBeforePowerCut_ < 0) return;
  if (--changesBeforePowerCut_ <= 0) {
    changesBeforePowerCut_ = -1;
    powerCut_ = true;
  }
}

// Returns and resets the stick's own work together with the index's.
std::uint64_t Stick::TakeWorkDone() { return std::exchange(work_, 0) + index_.TakeWorkDone(); }

// Maps "ms0:/A/B" onto the folder: the device matches without regard to case, each name is taken
// as FAT stores it and matches an existing entry without regard to case, and nothing may lead
// outside the folder: no "..", no symbolic links, no other device.
std::variant<Stick::Resolved, int> Stick::Resolve(const char* path, const Module* caller) {
  if (path == nullptr) return kErrorInvalid;
  const std::string_view text(path);
  // When the caller has a current folder, a path without ':' is joined onto it: with "ms0:/GAME"
  // current, "DATA/x" becomes "ms0:/GAME/DATA/x". A path with a device is taken as it is.
  const auto current = currentFolders_.find(caller);
  if (current != currentFolders_.end() && text.find(':') == std::string_view::npos) {
    return ResolveFrom(current->second + "/" + std::string(text));
  }
  return ResolveFrom(text);
}

// Each level is looked up from the folder before it, held open, so a level costs the same at any
// depth; the host path is put together once.
std::variant<Stick::Resolved, int> Stick::ResolveFrom(std::string_view text) {
  // Every byte is charged, the current folder's prefix included.
  work_ += kWorkPerPathByte * text.size();
  // substr clamps, so a text shorter than the device compares unequal and fails with no device.
  if (FoldedName(text.substr(0, kDevice.size())) != kDevice) {
    return kErrorNoDevice;
  }
  std::vector<std::string_view> names;
  std::string_view rest = text.substr(kDevice.size());
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") return kErrorInvalid;
    // Each name is checked and trimmed as FAT stores it before the lookup, so "a. " is looked up
    // as "a"; FatName's error is returned as it is.
    auto stored = FatName(name);
    if (auto* error = std::get_if<int>(&stored)) return *error;
    names.push_back(std::get<std::string_view>(stored));
  }
  // O_PATH is enough for openat and fstatat, so folders without read permission can still be
  // walked through.
  HostFd folder(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return ErrorFromErrno(errno);
  std::string hostPath = root_.native();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    work_ += kWorkPerLevel;
    // Find matches case-insensitively and gives the host's spelling, which is what goes into
    // hostPath.
    const auto entry = index_.Find(folder.get(), names[i]);
    if (!entry) {
      // A missing name in the middle fails. A missing last name still resolves, with exists false
      // and the name as FAT stores it, so Open can create it and Rename can move onto it.
      if (!last) return kErrorNotFound;
      return Resolved{hostPath + "/" + std::string(names[i]), false, std::string(names[i])};
    }
    hostPath += "/" + *entry;
    if (!last) {
      // O_NOFOLLOW makes a link fail to open here, so it falls through to the stat below.
      HostFd inner(
          ::openat(folder.get(), entry->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner.valid()) {
        folder = std::move(inner);
        continue;
      }
    }
    // A link leads nowhere the stick may go; a file is no folder to go on from.
    struct stat status {};
    // Reached for the last name, or for a middle name that would not open as a folder. A link is
    // refused with access denied, a non-folder in the middle fails as not a directory, and an
    // existing last name ends the loop.
    if (::fstatat(folder.get(), entry->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      return kErrorAccess;
    }
    if (!last) return kErrorNotDirectory;
  }
  // The name is the last one as FAT stores it; it is empty for the root, which Rename refuses.
  return Resolved{hostPath, true, names.empty() ? std::string() : std::string(names.back())};
}

int Stick::Open(const char* path, int flags, const Module* owner) {
  const int access = flags & kIoReadWrite;
  // Create or truncate counts as a change for the read-only check even with read-only access.
  const bool writing = (access & kIoWriteOnly) != 0 || (flags & (kIoCreate | kIoTruncate)) != 0;
  if (int error = Precheck("sceIoOpen", writing)) return error;
  // An access of neither read nor write is invalid; it is checked after Precheck, so the call is
  // still counted.
  if (access == 0) return kErrorInvalid;
  if (DescriptorsFull()) return kErrorTooManyFiles;
  auto resolved = Resolve(path, owner);
  if (auto* error = std::get_if<int>(&resolved)) return *error;
  const Resolved& target = std::get<Resolved>(resolved);
  if (target.exists && std::filesystem::is_directory(target.hostPath)) return kErrorIsDirectory;
  // A pipe, device or socket is nothing a memory stick can hold, and opening one could block.
  if (target.exists && !IsRegularFile(target.hostPath)) return kErrorAccess;
  // The checks run in order: folder, not a regular file, missing without create, then existing
  // with create and exclusive.
  if (!target.exists && (flags & kIoCreate) == 0) return kErrorNotFound;
  if (target.exists && (flags & kIoCreate) && (flags & kIoExclusive)) return kErrorExists;

  int hostFlags = O_CLOEXEC | O_NOFOLLOW;
  hostFlags |= access == kIoReadWrite ? O_RDWR : access == kIoWriteOnly ? O_WRONLY : O_RDONLY;
  if (flags & kIoCreate) hostFlags |= O_CREAT;
  if (flags & kIoTruncate) hostFlags |= O_TRUNC;
  if (flags & kIoAppend) hostFlags |= O_APPEND;
  if (flags & kIoExclusive) hostFlags |= O_EXCL;
  std::optional<FolderTimeKept> folderTime;
  if (!target.exists) folderTime.emplace(clock_, target.hostPath.parent_path());
  // Non-blocking until the descriptor is known to be a regular file: the entry may have been
  // swapped for a pipe since the check.
  const int hostFd = ::open(target.hostPath.c_str(), hostFlags | O_NONBLOCK, 0644);
  // A non-blocking open for writing of a FIFO with no reader fails with ENXIO, so it is refused
  // like any other non-regular entry.
  if (hostFd < 0) return errno == ENXIO ? kErrorAccess : ErrorFromErrno(errno);
  struct stat opened {};
  if (::fstat(hostFd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(hostFd);
    return kErrorAccess;
  }
  ::fcntl(hostFd, F_SETFL, ::fcntl(hostFd, F_GETFL) & ~O_NONBLOCK);
  if (!target.exists) index_.Forget(target.hostPath.parent_path());
  // Only creating or truncating counts as a change at open; writes to an existing file count in
  // Write.
  if (!target.exists || (flags & kIoTruncate)) {
    StampWithClock(clock_, hostFd);
    CountChange();
  }
  // Console descriptors only count up and are never reused.
  const int fd = nextFd_++;
  files_[fd] = {hostFd, (access & kIoReadOnly) != 0, (access & kIoWriteOnly) != 0, owner};
  return fd;
}

int Stick::Read(int fd, void* data, std::uint32_t size) {
  if (int error = Precheck("sceIoRead", false)) return error;
  auto file = files_.find(fd);
  if (file == files_.end() || !file->second.readable) return kErrorBadDescriptor;
  // A null buffer is allowed for zero bytes, which reaches read() with a count of 0.
  if (data == nullptr && size > 0) return kErrorInvalid;
  const ssize_t got = ::read(file->second.hostFd, data, size);
  if (got < 0) return ErrorFromErrno(errno);
  work_ += static_cast<std::uint64_t>(got);
  return static_cast<int>(got);
}

// Walks the whole stick on every call, charging kWorkPerEntry per entry. Only regular files that
// are not links count, and an entry whose status cannot be read adds nothing.
std::uint64_t Stick::BytesUsed() {
  std::uint64_t used = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           root_, std::filesystem::directory_options::skip_permission_denied, error)) {
    work_ += kWorkPerEntry;
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) used += entry.file_size(error);
  }
  return used;
}

int Stick::Write(int fd, const void* data, std::uint32_t size) {
  if (int error = Precheck("sceIoWrite", true)) return error;
  auto file = files_.find(fd);
  if (file == files_.end() || !file->second.writable) return kErrorBadDescriptor;
  if (data == nullptr && size > 0) return kErrorInvalid;
  const int hostFd = file->second.hostFd;
  struct stat status {};
  const off_t here = ::lseek(hostFd, 0, SEEK_CUR);
  if (::fstat(hostFd, &status) != 0 || here < 0) return ErrorFromErrno(errno);
  const auto length = static_cast<std::uint64_t>(status.st_size);
  // Under O_APPEND the write lands at the end, so the end rather than the position is where the
  // room is measured from.
  const std::uint64_t start =
      (::fcntl(hostFd, F_GETFL) & O_APPEND) != 0 ? length : static_cast<std::uint64_t>(here);
  std::uint64_t count = size;
  // The file never passes kMaxFileSize: starting 10 bytes short of it, a 100-byte write is cut to
  // 10. At or past the limit a nonzero size fails, while a zero size goes on and writes nothing.
  count = std::min(count, start < kMaxFileSize ? kMaxFileSize - start : 0);
  if (count == 0 && size > 0) return kErrorFileTooLarge;
  if (capacity_) {
    // Bytes past the file's end, a skipped gap included, take room on the stick.
    const std::uint64_t used = BytesUsed();
    // The end the free room allows: with capacity 1000, 900 used and a 50-byte file, the end is
    // 150. A write at 120 gets at most 30 bytes, and one at 200, past the end, gets none and fails
    // with no space.
    const std::uint64_t end = length + (*capacity_ > used ? *capacity_ - used : 0);
    count = std::min(count, end > start ? end - start : 0);
    if (count == 0 && size > 0) return kErrorNoSpace;
  }
  const ssize_t written = ::write(hostFd, data, count);
  if (written < 0) return ErrorFromErrno(errno);
  work_ += static_cast<std::uint64_t>(written);
  // Only a write that moved bytes stamps the file, but every successful call, even a zero-byte
  // one, counts toward the power cut.
  if (written > 0) StampWithClock(clock_, hostFd);
  CountChange();
  return static_cast<int>(written);
}

std::int64_t Stick::Seek(int fd, std::int64_t offset, int whence) {
  if (int error = Precheck("sceIoLseek", false)) return error;
  auto file = files_.find(fd);
  if (file == files_.end()) return kErrorBadDescriptor;
  if (whence < SEEK_SET || whence > SEEK_END) return kErrorInvalid;
  const int hostFd = file->second.hostFd;
  struct stat status {};
  const off_t here = ::lseek(hostFd, 0, SEEK_CUR);
  if (::fstat(hostFd, &status) != 0 || here < 0) return ErrorFromErrno(errno);
  // The base and target are computed here rather than by the host, so the limits are checked
  // before the position moves.
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? here : status.st_size;
  std::int64_t target = 0;
  // The base is never negative: only a forward move can overflow.
  if (__builtin_add_overflow(base, offset, &target)) return kErrorFileTooLarge;
  // At position 5, SEEK_CUR with -10 gives -5 and is invalid; past kMaxFileSize is too large.
  // Moving past the end is allowed, and so is seeking on a read-only file.
  if (target < 0) return kErrorInvalid;
  if (static_cast<std::uint64_t>(target) > kMaxFileSize) return kErrorFileTooLarge;
  const off_t moved = ::lseek(hostFd, static_cast<off_t>(target), SEEK_SET);
  return moved < 0 ? ErrorFromErrno(errno) : static_cast<std::int64_t>(moved);
}

int Stick::Close(int fd) {
  auto file = files_.find(fd);
  if (file == files_.end()) return kErrorBadDescriptor;
  // The descriptor is gone whatever happens to the stick.
  ::close(file->second.hostFd);
  files_.erase(file);
  // An unknown descriptor is refused before Precheck and so is not counted as a call. A known one
  // is counted, and may still report no device or an injected error after being closed.
  return Precheck("sceIoClose", false);
}

// Drops every open file, open folder and current folder of the module, closing the host
// descriptors of its files.
void Stick::CloseFilesOf(const Module* owner) {
  std::erase_if(files_, [owner](const auto& entry) {
    if (entry.second.owner != owner) return false;
    ::close(entry.second.hostFd);
    return true;
  });
  std::erase_if(folders_, [owner](const auto& entry) { return entry.second.owner == owner; });
  currentFolders_.erase(owner);
}

int Stick::Remove(const char* path, const Module* caller) {
  if (int error = Precheck("sceIoRemove", true)) return error;
  auto resolved = Resolve(path, caller);
  if (auto* error = std::get_if<int>(&resolved)) return *error;
  const Resolved& target = std::get<Resolved>(resolved);
  if (!target.exists) return kErrorNotFound;
  // Folders cannot be removed this way.
  if (std::filesystem::is_directory(target.hostPath)) return kErrorIsDirectory;
  const FolderTimeKept folderTime(clock_, target.hostPath.parent_path());
  if (::unlink(target.hostPath.c_str()) != 0) return ErrorFromErrno(errno);
  index_.Forget(target.hostPath.parent_path());
  CountChange();
  return 0;
}

int Stick::Rename(const char* oldPath, const char* newPath, const Module* caller) {
  const int result = RenameEntry(oldPath, newPath, caller);
  // Not-found results are not noted; every other refusal is, including read-only and no device
  // from Precheck.
  if (result < 0 && result != kErrorNotFound) refusals_.Note(oldPath, newPath, result);
  return result;
}

int Stick::RenameEntry(const char* oldPath, const char* newPath, const Module* caller) {
  if (int error = Precheck("sceIoRename", true)) return error;
  auto from = Resolve(oldPath, caller);
  if (auto* error = std::get_if<int>(&from)) return *error;
  auto to = Resolve(newPath, caller);
  if (auto* error = std::get_if<int>(&to)) return *error;
  const Resolved& source = std::get<Resolved>(from);
  const Resolved& target = std::get<Resolved>(to);
  if (!source.exists) return kErrorNotFound;
  if (source.name.empty() || target.name.empty()) return kErrorInvalid;
  // Only a change of case may rename an entry onto the name it already has: that replaces
  // nothing, and a check for the new name would find the entry itself on a FAT host.
  if (target.exists && target.hostPath != source.hostPath) return kErrorExists;
  // The parent comes from the resolved host path, which uses the existing spelling, while the leaf
  // uses the name as given. Renaming "ms0:/a.txt" to "ms0:/A.TXT" resolves both to the host's
  // "a.txt", and the new path ends in "A.TXT".
  const auto newHostPath = target.hostPath.parent_path() / target.name;
  const FolderTimeKept sourceFolderTime(clock_, source.hostPath.parent_path());
  const FolderTimeKept targetFolderTime(clock_, newHostPath.parent_path());
  // When the target exists it is the source itself, so a plain rename replaces nothing; otherwise
  // RenameWithoutReplacing refuses a taken name, using only the means renameMeans_ allows.
  const int error = target.exists
                        ? (::rename(source.hostPath.c_str(), newHostPath.c_str()) == 0 ? 0 : errno)
                        : RenameWithoutReplacing(source.hostPath, newHostPath, renameMeans_);
  if (error != 0) return ErrorFromErrno(error);
  // Both folders are forgotten, since either listing may have changed; they may be the same
  // folder.
  index_.Forget(source.hostPath.parent_path());
  index_.Forget(newHostPath.parent_path());
  CountChange();
  return 0;
}

}  // namespace host
