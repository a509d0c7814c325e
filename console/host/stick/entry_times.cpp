/*
 * Sets stick file and folder times from the console clock. StampWithClock writes the clock's time
 * as both the access and the modified time, and FolderTimeKept records a folder's modified time
 * when constructed and puts it back when destroyed.
 */
#include "stick/entry_times.h"

#include <fcntl.h>

namespace host {

namespace {

timespec TimeOf(const ConsoleClock& clock) {
  const std::int64_t microseconds = clock();
  // Splits microseconds into seconds and nanoseconds: 1'234'567 gives 1 s and 234'567'000 ns.
  return {static_cast<time_t>(microseconds / 1'000'000),
          static_cast<long>(microseconds % 1'000'000 * 1000)};
}

}  // namespace

void StampWithClock(const ConsoleClock& clock, int hostFd) {
  if (!clock) return;
  const timespec now = TimeOf(clock);
  const timespec times[2] = {now, now};
  ::futimens(hostFd, times);
}

void StampWithClock(const ConsoleClock& clock, const std::filesystem::path& hostPath) {
  if (!clock) return;
  const timespec now = TimeOf(clock);
  const timespec times[2] = {now, now};
  ::utimensat(AT_FDCWD, hostPath.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

FolderTimeKept::FolderTimeKept(const ConsoleClock& clock, const std::filesystem::path& folder)
    : folder_(folder) {
  struct stat status {};
  if (clock && ::lstat(folder.c_str(), &status) == 0) modified_ = status.st_mtim;
}

FolderTimeKept::~FolderTimeKept() {
  if (!modified_) return;
  // UTIME_OMIT leaves the access time untouched, so only the modified time is restored.
  const timespec times[2] = {{0, UTIME_OMIT}, *modified_};
  ::utimensat(AT_FDCWD, folder_.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace host
