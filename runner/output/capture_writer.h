// Writes frame captures as PNG files on threads of their own, so a run goes on while the files
// are written. Each file's bytes are the same whichever thread writes it. Pictures are reused once
// written; at most a few wait at any time.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"

class CaptureWriter {
 public:
  CaptureWriter();
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // Queues the picture the machine displays now, to be written to `path`; waits while the queue
  // is full. Returns the message of an earlier failure, or an empty one.
  std::string Capture(const host::Machine& machine, std::string path);
  // Waits until everything queued is written; returns the first failure's message, or empty.
  std::string Finish();

 private:
  static constexpr std::size_t kMaxWaiting = 4;

  struct Job {
    std::string path;
    host::Picture picture;
  };

  void WriteQueued();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<host::Picture> spare_;
  std::string failure_;
  int writing_ = 0;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};
