/*
 * Holds the frame handling each kind of animation file shares. Add passes the new frame number to
 * WriteBefore, so the subclass can write the waiting picture now that its length is known, then
 * keeps the new picture waiting. Finish has the subclass write the last one and the end. Written
 * moves the waiting picture to shown_, which the next ChangedArea compares against.
 */
#include "output/animation_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

ScreenArea ChangedArea(const host::Picture& before, const host::Picture& after) {
  constexpr int kWidth = host::kScreenWidth;
  const auto rowDiffers = [&](int y) {
    const std::size_t start = static_cast<std::size_t>(y) * kWidth;
    return std::memcmp(&before.pixels[start], &after.pixels[start], kWidth * 4) != 0;
  };
  int top = 0;
  while (top < host::kScreenHeight && !rowDiffers(top)) ++top;
  if (top == host::kScreenHeight) return {0, 0, 1, 1};
  int bottom = host::kScreenHeight - 1;
  while (!rowDiffers(bottom)) --bottom;
  int left = kWidth;
  int right = -1;
  for (int y = top; y <= bottom; ++y) {
    // Each row scans only left of the best left edge and right of the best right edge so far. Rows
    // differing at x 5..9 and then 3..7 give left 3 and right 9.
    for (int x = 0; x < left; ++x) {
      if (before.At(x, y) != after.At(x, y)) {
        left = x;
        break;
      }
    }
    for (int x = kWidth - 1; x > right; --x) {
      if (before.At(x, y) != after.At(x, y)) {
        right = x;
        break;
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

AnimationWriter::~AnimationWriter() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  std::remove(path_.c_str());
}

std::string AnimationWriter::Add(int frame, const host::Picture& picture) {
  const std::string added = path_ + ": cannot add frame " + std::to_string(frame);
  if (finished_) return added + ": the animation is already finished";
  // This is checked before failed(), so an out-of-order frame is still reported after a write
  // failure.
  if (waitingFrame_ && frame <= *waitingFrame_) {
    return added + ": it does not come after frame " + std::to_string(*waitingFrame_);
  }
  if (failed()) return failure_;
  WriteBefore(frame);
  waitingFrame_ = frame;
  waiting_.pixels = picture.pixels;
  ++framesAdded_;
  return failure_;
}

std::string AnimationWriter::Finish(std::vector<std::string>& notes) {
  if (finished_) return path_ + ": the animation is already finished";
  finished_ = true;
  if (!waitingFrame_) Fail("no frames to write");
  std::vector<std::string> lines;
  if (!failed()) WriteEnd(lines);
  // The file is closed even after a failure and file_ cleared, so the destructor neither closes it
  // again nor removes it twice.
  if (std::fclose(file_) != 0) Fail(std::string("cannot write: ") + std::strerror(errno));
  file_ = nullptr;
  if (failed()) {
    std::remove(path_.c_str());
    return failure_;
  }
  notes.insert(notes.end(), lines.begin(), lines.end());
  return {};
}

ScreenArea AnimationWriter::AreaToWrite() const {
  // The first frame is the picture every viewer shows, so it covers the screen.
  return framesWritten_ == 0 ? ScreenArea{} : ChangedArea(shown_, waiting_);
}

void AnimationWriter::Written() {
  ++framesWritten_;
  std::swap(shown_, waiting_);
}

void AnimationWriter::Write(const void* bytes, std::size_t size) {
  if (!failed() && std::fwrite(bytes, 1, size, file_) != size) {
    Fail(std::string("cannot write: ") + std::strerror(errno));
  }
}

void AnimationWriter::Fail(const std::string& reason) {
  if (!failed()) failure_ = path_ + ": " + reason;
}
