// The times the stick gives what it writes: the console's clock, not the host's, so a run is the
// same on every run, file times included. A folder keeps its own time when entries inside it
// change, as FAT keeps it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace host {

// Microseconds since 1970 on the console's clock.
using ConsoleClock = std::function<std::int64_t()>;

// Stamps a file or folder the stick just wrote with the clock's time; nothing without a clock.
void StampWithClock(const ConsoleClock& clock, int hostFd);
void StampWithClock(const ConsoleClock& clock, const std::filesystem::path& hostPath);

// Keeps a folder's modified time across a change of its entries, when the stick has a clock.
class FolderTimeKept {
 public:
  FolderTimeKept(const ConsoleClock& clock, const std::filesystem::path& folder);
  ~FolderTimeKept();
  FolderTimeKept(const FolderTimeKept&) = delete;
  FolderTimeKept& operator=(const FolderTimeKept&) = delete;

 private:
  std::filesystem::path folder_;
  std::optional<timespec> modified_;
};

}  // namespace host
