// The memory stick: a host folder played as "ms0:/", with the names and rename rules of a FAT
// stick (trailing periods and spaces dropped, FAT's refused characters and length, case ignored),
// confined to the folder, and with faults that tests can inject.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/io.h"
#include "stick/entry_times.h"
#include "stick/host_fd.h"
#include "stick/host_rename.h"
#include "stick/name_index.h"
#include "stick/rename_refusals.h"

namespace host {

struct Module;

class Stick {
 public:
  // An empty root plays a console with no stick inserted.
  explicit Stick(const std::filesystem::path& root = {});
  ~Stick();
  Stick(const Stick&) = delete;
  Stick& operator=(const Stick&) = delete;

  // A path without the device starts from the folder its caller changed to, if it did.
  int Open(const char* path, int flags, const Module* owner);
  int Read(int fd, void* data, std::uint32_t size);
  // Writes the bytes that fit below FAT's largest file and within the stick's size; returns how
  // many, or the error that stops the first byte (file too large, then stick full).
  int Write(int fd, const void* data, std::uint32_t size);
  int Close(int fd);
  // Moves the file position (whence: 0 from the start, 1 from here, 2 from the end); returns the
  // new position. A position past FAT's largest file fails as a file too large.
  std::int64_t Seek(int fd, std::int64_t offset, int whence);
  int Remove(const char* path, const Module* caller = nullptr);
  int Rename(const char* oldPath, const char* newPath, const Module* caller = nullptr);
  int MakeFolder(const char* path, const Module* caller);
  int RemoveFolder(const char* path, const Module* caller);
  // Lists a folder's entries that FAT can name, in name order; descriptors come from the files'
  // table and count against its limit. An open listing keeps the folder and the last name it
  // showed, never the folder's names: it goes on after that name, whatever changed since.
  int OpenFolder(const char* path, const Module* owner);
  // Returns 1 with the next entry, 0 after the last.
  int ReadFolder(int fd, SceIoDirent& entry);
  int CloseFolder(int fd);
  int Status(const char* path, SceIoStat& status, const Module* caller);
  int ChangeFolder(const char* path, const Module* caller);
  // Closes what an unloading module left open and forgets the folder it changed to.
  void CloseFilesOf(const Module* owner);

  // The work of the calls since the last take, for the machine to charge to the calling thread,
  // in bytes moved: one per byte read or written, NameIndex::EntryWork for each directory entry
  // read from the host (a folder's names when first looked up or after it changed, each entry a
  // listing goes over), kWorkPerEntry for every entry of the stick when a write checks its size,
  // kWorkPerLevel for each folder a path goes through and each entry a listing shows, and
  // kWorkPerPathByte for each byte of a path. It depends on the calls and on what the stick holds,
  // never on timing.
  std::uint64_t TakeWorkDone();
  // Reading one entry costs the host about what moving this many bytes does.
  static constexpr std::uint64_t kWorkPerEntry = 256;
  // A name looked up in its folder and its status taken: on the console, at least a 4 KiB
  // cluster of the folder's entries read and searched; on the host, three system calls whatever
  // the depth.
  static constexpr std::uint64_t kWorkPerLevel = 4096;
  // The kernel copies a path and parses it a byte at a time: a cycle a byte, what moving four
  // bytes costs.
  static constexpr std::uint64_t kWorkPerPathByte = 4;
  // The renames refused for a reason other than a missing name, as one line for the end of a run
  // (their count, the first's paths and error), or empty.
  std::string RefusedRenames() const { return refusals_.Sentence(); }

  // Faults, for tests.
  void SetMissing(bool missing) { missing_ = missing; }
  void SetWriteProtected(bool writeProtected) { writeProtected_ = writeProtected; }
  // The `occurrence`-th call (from 1) of `service` fails with an I/O error; 0 fails every call.
  void FailCall(const std::string& service, int occurrence);
  // After `changes` more changes (an open that creates or empties a file, a write, a remove or a
  // rename), the power goes: later calls fail and the folder keeps what it holds at that moment.
  void CutPowerAfter(int changes) { changesBeforePowerCut_ = changes; }
  bool PowerCut() const { return powerCut_; }
  // The stick is full once its files hold `bytes` in all; without it, only the host's disk is.
  void SetCapacity(std::uint64_t bytes) { capacity_ = bytes; }
  // The clock whose time the stick gives the files and folders it writes; the host's without one.
  void SetClock(ConsoleClock clock) { clock_ = std::move(clock); }
  // Renames as on a host file system that lacks RENAME_NOREPLACE (and hard links, if asked).
  void ForceRenameMeans(RenameMeans means) { renameMeans_ = means; }

  // Open files and folders together, at most.
  static constexpr std::size_t kMaxOpenFiles = 64;
  // FAT's most entries in one folder.
  static constexpr std::size_t kMaxFolderEntries = 65536;

  // FAT keeps a file's size in 32 bits.
  static constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFF;

 private:
  struct OpenFile {
    int hostFd;
    bool readable;
    bool writable;
    const Module* owner;
  };
  struct OpenFolderList {
    HostFd folder;
    int dotsLeft;                     // "." and "..", which FAT keeps in every folder but the root
    std::optional<std::string> last;  // the last name shown, none before the first
    std::size_t shown;                // entries shown but the dots, at most kMaxFolderEntries
    const Module* owner;
  };
  struct Resolved {
    std::filesystem::path hostPath;
    bool exists;
    std::string name;  // the last name as the caller wrote it; empty for the stick's root
  };

  std::variant<Resolved, int> Resolve(const char* path, const Module* caller = nullptr);
  std::variant<Resolved, int> ResolveFrom(std::string_view path);
  bool DescriptorsFull() const;
  // The status of `path`, taken from the folder open as `from` (AT_FDCWD for a whole path).
  int FillStatus(int from, const char* path, SceIoStat& status);
  int RenameEntry(const char* oldPath, const char* newPath, const Module* caller);
  // The error that stops `service` before it starts, or 0.
  int Precheck(const char* service, bool changes);
  void CountChange();
  // The bytes of every file on the stick, sparse ones at their full size.
  std::uint64_t BytesUsed();

  std::filesystem::path root_;
  std::map<int, OpenFile> files_;
  std::map<int, OpenFolderList> folders_;
  std::map<const Module*, std::string> currentFolders_;  // "ms0:/A/B", per module that changed
  int nextFd_ = 3;
  bool missing_ = false;
  bool writeProtected_ = false;
  bool powerCut_ = false;
  int changesBeforePowerCut_ = -1;
  std::optional<std::uint64_t> capacity_;
  std::map<std::string, int> failures_;
  std::map<std::string, int> calls_;
  NameIndex index_;
  std::uint64_t work_ = 0;
  RenameMeans renameMeans_ = RenameMeans::kAll;
  RenameRefusals refusals_;
  ConsoleClock clock_;
};

}  // namespace host
