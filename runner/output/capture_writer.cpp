/*
 * Capture waits for room in a queue bounded by kMaxWaiting, reads the displayed picture into a
 * recycled buffer outside the lock, and queues it. One worker, or two on a machine with more than
 * one core, pops jobs, writes them outside the lock, and returns each buffer to spare_. All shared
 * state sits under mutex_, and changed_ wakes every waiter on any change.
 */
#include "output/capture_writer.h"

#include "output/png_file.h"

CaptureWriter::CaptureWriter() {
  // Two writers keep up with a run that captures every frame, on two cores or more.
  const unsigned cores = std::thread::hardware_concurrency();
  for (unsigned i = 0; i < (cores > 1 ? 2u : 1u); ++i)
    workers_.emplace_back([this] { WriteQueued(); });
}

CaptureWriter::~CaptureWriter() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::string CaptureWriter::Capture(const host::Machine& machine, std::string path) {
  host::Picture picture;
  {
    std::unique_lock lock(mutex_);
    // Blocking here keeps at most kMaxWaiting pictures queued, besides those being written.
    changed_.wait(lock, [this] { return queue_.size() < kMaxWaiting; });
    if (!failure_.empty()) return failure_;
    if (!spare_.empty()) {
      picture = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  machine.DisplayedPicture(picture);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(path), std::move(picture)});
  }
  changed_.notify_all();
  return {};
}

std::string CaptureWriter::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && writing_ == 0; });
  return failure_;
}

void CaptureWriter::WriteQueued() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    // On closing, a worker returns only once the queue is empty, so queued jobs are still written.
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++writing_;
    lock.unlock();
    // After a failure nothing more is written: the run is about to end with its message.
    std::string message = failure_.empty() ? WritePng(job.path, job.picture) : std::string();
    lock.lock();
    --writing_;
    // Only the first failure is kept; a later message cannot replace it.
    if (failure_.empty()) failure_ = std::move(message);
    spare_.push_back(std::move(job.picture));
    changed_.notify_all();
  }
}
