// Animated pictures of a run's frames, shown at the console's 59.94 frames per second.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/picture.h"

// A rectangle of the screen.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = host::kScreenWidth;
  int height = host::kScreenHeight;
};

// The smallest rectangle holding every pixel that differs between the pictures; a single pixel
// when none does, since both formats need something to show for the frame's time.
ScreenArea ChangedArea(const host::Picture& before, const host::Picture& after);

// Writes the frames as they come, one frame behind: a frame's time is known when the next arrives.
// A file that fails, or is never finished, is removed, so no broken picture is left behind.
// Each kind of file derives from it; animation_file.h picks one by the path.
class AnimationWriter {
 public:
  virtual ~AnimationWriter();
  AnimationWriter(const AnimationWriter&) = delete;
  AnimationWriter& operator=(const AnimationWriter&) = delete;

  // Adds the picture of console frame `frame`; frames come in increasing order, not necessarily
  // consecutive. Returns a message on failure, empty otherwise.
  std::string Add(int frame, const host::Picture& picture);
  // Completes the file. Returns a message on failure, empty otherwise; lines a user should read
  // (such as a GIF that had to round colours) are appended to `notes`.
  std::string Finish(std::vector<std::string>& notes);

  int framesAdded() const { return framesAdded_; }
  // Frames the file shows: fewer than were added when some were too short for its delays.
  int framesShown() const { return framesWritten_; }
  // Why frames were left out, when the kind of file leaves some out.
  virtual std::string LeftOutReason() const { return {}; }

 protected:
  AnimationWriter(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

  // Called as frame `frame` arrives, before its picture becomes the waiting one: writes the
  // waiting frame when its time is settled.
  virtual void WriteBefore(int frame) = 0;
  // Writes the waiting frame and the end of the file; lines for the user go to `notes`.
  virtual void WriteEnd(std::vector<std::string>& notes) = 0;

  // The part of the waiting picture to store: the whole screen first, then what changed.
  ScreenArea AreaToWrite() const;
  // The waiting picture is written: later changes are found against it.
  void Written();
  void Write(const void* bytes, std::size_t size);
  // Keeps the first failure, as "path: reason".
  void Fail(const std::string& reason);

  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& path() const { return path_; }
  std::FILE* file() const { return file_; }
  const host::Picture& waiting() const { return waiting_; }
  // The frame of the waiting picture; none before the first.
  std::optional<int> waitingFrame() const { return waitingFrame_; }
  int framesWritten() const { return framesWritten_; }

 private:
  std::string path_;
  std::FILE* file_;
  std::string failure_;
  host::Picture shown_;
  host::Picture waiting_;
  std::optional<int> waitingFrame_;
  bool finished_ = false;
  int framesAdded_ = 0;
  int framesWritten_ = 0;
};
