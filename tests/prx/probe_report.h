// A test module's report: "label value" lines, the value in hex, written whole to a file on the
// stick. Console code: no library beyond the console's, so every test module can share it.
#pragma once

#include "console/c_library.h"
#include "console/io.h"

template <int kSize>
class ProbeReport {
 public:
  void Line(const char* label, unsigned value) {
    length_ += snprintf(text_ + length_, sizeof text_ - length_, "%s %08x\n", label, value);
    // A full report keeps what fitted: lines past its end are lost, never written past it.
    if (length_ >= kSize) length_ = kSize - 1;
  }
  void Line(const char* label, int value) { Line(label, static_cast<unsigned>(value)); }

  // Writes the lines so far to `path`, replacing what it held.
  void Write(const char* path) const {
    const SceUID fd = sceIoOpen(path, kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
    sceIoWrite(fd, text_, static_cast<SceSize>(length_));
    sceIoClose(fd);
  }

 private:
  char text_[kSize] = {};
  int length_ = 0;
};
