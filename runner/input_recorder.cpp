#include "input_recorder.h"

#include "input_script.h"
#include "quoted_text.h"

InputRecorder::InputRecorder(const std::string& path) : path_(path), file_(path) {
  file_ << "# Input recorded by plugin-host " PLUGIN_HOST_VERSION
           ": FRAME BUTTONS, held from "
           "that frame on.\n";
}

void InputRecorder::Note(int frame, ButtonSet buttons) {
  if (buttons == held_) return;
  file_ << frame << ' ' << ButtonNames(buttons) << '\n';
  held_ = buttons;
}

std::string InputRecorder::Finish(int framesRun) {
  file_ << "# The run lasted " << framesRun << " frames: replay it with --input " << Escaped(path_)
        << " --frames " << framesRun << "\n";
  file_.close();
  if (file_.fail()) return path_ + ": cannot write the recording";
  return {};
}
