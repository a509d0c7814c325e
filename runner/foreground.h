// The program in front of the plug-ins: it draws its picture into the frame buffer at the start of
// video memory every frame and shows that buffer.
#pragma once

#include "machine.h"
#include "picture.h"
#include "png_file.h"

class ForegroundProgram {
 public:
  explicit ForegroundProgram(host::Picture picture) : picture_(std::move(picture)) {}

  void Boot(host::Machine& machine) const;
  void DrawFrame(host::Machine& machine) const;

 private:
  host::Picture picture_;
};

// Colour bars over grey and colour gradients.
host::Picture TestPattern();
// A picture of any size on the screen: larger ones cropped, smaller ones centred on black.
host::Picture FitToScreen(const RgbImage& image);
