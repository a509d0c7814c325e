// Records the buttons of a run as an input script, a line per change, as the run goes: replayed,
// the script gives the run the same input frame for frame.
#pragma once

#include <fstream>
#include <string>

#include "console/ctrl.h"

class InputRecorder {
 public:
  explicit InputRecorder(const std::string& path);

  // Whether the file could be created.
  bool Ready() const { return file_.is_open() && file_.good(); }
  // The buttons held in `frame`; frames come in order.
  void Note(int frame, ButtonSet buttons);
  // Ends the script with how long the run was; returns a message when the file could not be
  // written, empty otherwise.
  std::string Finish(int framesRun);

 private:
  std::string path_;
  std::ofstream file_;
  ButtonSet held_ = 0;
};
