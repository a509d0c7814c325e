// The program in front of the plug-ins: every frame it draws its picture into the frame buffer at
// the start of video memory, then sends the engine its own list that makes that buffer the draw
// target, so the plug-ins' layers land on its picture.
#pragma once

#include <memory>
#include <vector>

#include "engine/picture.h"
#include "machine/host_list.h"
#include "machine/machine.h"
#include "output/png_file.h"

class ForegroundProgram {
 public:
  // `heldFrames` > 0 plays a busy game: each frame's list stays open that many frames, so the
  // engine runs the plug-ins' lists, queued behind, that much later.
  explicit ForegroundProgram(const host::Picture& picture,
                             host::PixelFormat format = host::PixelFormat::k8888,
                             int heldFrames = 0);

  // Shows its buffer. The program must not outlive the machine it booted on.
  void Boot(host::Machine& machine);
  void DrawFrame(host::Machine& machine);

 private:
  host::PixelFormat format_;
  int heldFrames_;
  std::vector<std::uint8_t> lines_;  // the picture as the frame buffer holds it, line after line
  // One list a frame, in turn; each waits in its buffer until the engine is done with it.
  std::vector<std::unique_ptr<host::HostList>> lists_;
  std::vector<int> ids_;
  std::size_t next_ = 0;
};

// Colour bars over grey and colour gradients.
host::Picture TestPattern();
// A picture of any size on the screen: larger ones cropped, smaller ones centred on black.
host::Picture FitToScreen(const RgbImage& image);
