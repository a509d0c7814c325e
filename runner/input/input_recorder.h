// Records the buttons of a run as an input script, a line per change: replayed, the script gives
// the run the same input frame for frame.
#pragma once

#include <string>
#include <vector>

#include "console/ctrl.h"
#include "input/input_script.h"

class InputRecorder {
 public:
  // `runArguments` are the options the replay line repeats, such as the stick the run used.
  InputRecorder(std::string path, std::vector<std::string> runArguments)
      : path_(std::move(path)), runArguments_(std::move(runArguments)) {}

  // The buttons held in `frame`; frames come in order.
  void Note(int frame, ButtonSet buttons);
  // Writes the script, ending with how long the run was; a file already there is replaced only
  // once the new one is whole. Returns a message when it could not be written, empty otherwise.
  std::string Finish(int framesRun) const;

 private:
  std::string path_;
  std::vector<std::string> runArguments_;
  std::vector<InputScript::Change> changes_;
};
