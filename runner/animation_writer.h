// Animated pictures of a run's frames, shown at the console's 59.94 frames per second.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "picture.h"

class AnimationWriter {
 public:
  // Opens `path` for writing; .apng or .png gives an APNG, .gif a GIF; any other extension, or a
  // file that cannot be created, gives a message naming the path.
  static std::variant<std::unique_ptr<AnimationWriter>, std::string> Open(const std::string& path);
  virtual ~AnimationWriter() = default;
  // Adds the picture of console frame `frame`; frames come in increasing order, not necessarily
  // consecutive. Returns a message on failure, empty otherwise.
  virtual std::string Add(int frame, const host::Picture& picture) = 0;
  // Completes the file. Returns a message on failure, empty otherwise; lines a user should read
  // (such as a GIF that had to round colours) are appended to `notes`.
  virtual std::string Finish(std::vector<std::string>& notes) = 0;
};

// Why `path` names no kind of animation (.apng, .png, .gif in any case), or empty.
std::string AnimationKindProblem(const std::string& path);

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

// Why `frame` cannot be added to the animation at `path`, or empty: frames must increase and
// stop at Finish.
std::string FrameOrderProblem(const std::string& path, std::optional<int> lastFrame, int frame,
                              bool finished);
