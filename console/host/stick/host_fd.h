// A host file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace host {

// Owns one host descriptor, where a negative value means none; it is closed on destruction, or
// when a moved-in descriptor replaces it.
class HostFd {
 public:
  explicit HostFd(int fd = -1) : fd_(fd) {}
  ~HostFd() { Reset(); }
  // A move leaves the source at -1, so only one owner ever closes the descriptor.
  HostFd(HostFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HostFd& operator=(HostFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_;
};

}  // namespace host
