// Captures checked against saved pictures: the pixels that differ, where, and a picture that marks
// them.
#pragma once

#include <optional>
#include <string>

#include "engine/picture.h"

struct PictureDifference {
  long pixels = 0;  // how many differ
  int left = 0;     // their bounding box, inclusive
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Nothing when the pictures are the same.
std::optional<PictureDifference> ComparePictures(const host::Picture& expected,
                                                 const host::Picture& actual);
// The actual picture dimmed to grey, with every differing pixel in full red.
host::Picture DifferenceMarks(const host::Picture& expected, const host::Picture& actual);
