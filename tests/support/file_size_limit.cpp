#include "support/file_size_limit.h"

#include <stdexcept>

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (getrlimit(RLIMIT_FSIZE, &saved_) != 0 || sigaction(SIGXFSZ, &ignore, &savedAction_) != 0) {
    throw std::runtime_error("cannot limit the size of files");
  }
  // Only the soft limit, so the old one can be put back without privileges.
  rlimit limited = saved_;
  limited.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("cannot limit file sizes");
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  sigaction(SIGXFSZ, &savedAction_, nullptr);
}
