// The memory stick: a host folder played as "ms0:/", with the names and rename rules of a FAT
// stick (trailing periods and spaces dropped, FAT's refused characters and length, case ignored),
// confined to the folder, and with faults that tests can inject.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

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

  int Open(const char* path, int flags, const Module* owner);
  int Read(int fd, void* data, std::uint32_t size);
  // Writes the bytes that fit below FAT's largest file and within the stick's size; returns how
  // many, or the error that stops the first byte (file too large, then stick full).
  int Write(int fd, const void* data, std::uint32_t size);
  int Close(int fd);
  // Moves the file position (whence: 0 from the start, 1 from here, 2 from the end); returns the
  // new position. A position past FAT's largest file fails as a file too large.
  std::int64_t Seek(int fd, std::int64_t offset, int whence);
  int Remove(const char* path);
  int Rename(const char* oldPath, const char* newPath);
  // Closes what an unloading module left open.
  void CloseFilesOf(const Module* owner);

  // The work of the calls since the last take, for the machine to charge to the calling thread,
  // in bytes moved: one per byte read or written, kWorkPerEntry per directory entry read from the
  // host (a folder's names when first looked up or after it changed, every entry of the stick
  // when a write checks its size). It depends on the calls and on what the stick holds, never on
  // timing.
  std::uint64_t TakeWorkDone();
  // Reading one entry costs the host about what moving this many bytes does.
  static constexpr std::uint64_t kWorkPerEntry = 256;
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
  // Renames as on a host file system that lacks RENAME_NOREPLACE (and hard links, if asked).
  void ForceRenameMeans(RenameMeans means) { renameMeans_ = means; }

  // FAT keeps a file's size in 32 bits.
  static constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFF;

 private:
  struct OpenFile {
    int hostFd;
    bool readable;
    bool writable;
    const Module* owner;
  };
  struct Resolved {
    std::filesystem::path hostPath;
    bool exists;
    std::string name;  // the last name as the caller wrote it; empty for the stick's root
  };

  std::variant<Resolved, int> Resolve(const char* path);
  int RenameEntry(const char* oldPath, const char* newPath);
  // The error that stops `service` before it starts, or 0.
  int Precheck(const char* service, bool changes);
  void CountChange();
  // The bytes of every file on the stick, sparse ones at their full size.
  std::uint64_t BytesUsed();

  std::filesystem::path root_;
  std::map<int, OpenFile> files_;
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
};

}  // namespace host
