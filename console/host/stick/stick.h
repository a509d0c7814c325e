// The memory stick: a host folder played as "ms0:/", with the names and rename rules of a FAT
// stick, confined to the folder, and with faults that tests can inject.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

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

  std::variant<Resolved, int> Resolve(const char* path) const;
  // The error that stops `service` before it starts, or 0.
  int Precheck(const char* service, bool changes);
  void CountChange();
  // The bytes of every file on the stick, sparse ones at their full size.
  std::uint64_t BytesUsed() const;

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
};

}  // namespace host
