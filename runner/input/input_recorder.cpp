/*
 * Collects button changes during a run and writes them at the end as an input script. The script
 * is followed by a comment giving the run's length and a command line that replays it.
 */
#include "input/input_recorder.h"

#include <sstream>

#include "command/quoted_text.h"
#include "output/output_file.h"
#include "output/whole_file.h"

namespace {

// The path as a shell takes it, for the replay line; control bytes escaped, never raw.
std::string ShellWord(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./+-") == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  // Inside single quotes only the quote itself is special. So each ' closes the quote, adds an
  // escaped quote and reopens, and it's becomes 'it'\''s'.
  for (char c : Escaped(path)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void InputRecorder::Note(int frame, ButtonSet buttons) {
  // With no change kept yet the held set is none, as ButtonsAt gives before the first change. So a
  // run that begins with nothing held writes no line for it.
  const ButtonSet held = changes_.empty() ? 0 : changes_.back().buttons;
  if (buttons != held) changes_.push_back({frame, buttons});
}

std::string InputRecorder::Finish(int framesRun) const {
  // Something else may have taken the path during a long live run.
  if (std::string problem = OutputFileProblem(path_); !problem.empty()) {
    return problem + ": the recording was not written";
  }
  std::ostringstream text;
  text << "# Input recorded by plugin-host " PLUGIN_HOST_VERSION
          ": FRAME BUTTONS, held from that frame on.\n";
  for (const InputScript::Change& change : changes_) {
    text << change.frame << ' ' << ButtonNames(change.buttons) << '\n';
  }
  text << "# The run lasted " << framesRun << " frame(s). On a stick as it was when the run "
       << "began, with the same plug-ins:\n# plugin-host";
  // The replay line repeats the run's arguments, then reads this file and stops after the same
  // number of frames.
  for (const std::string& argument : runArguments_) text << ' ' << ShellWord(argument);
  text << " --input " << ShellWord(path_) << " --frames " << framesRun << "\n";
  if (const std::string reason = WriteWholeFile(path_, text.str()); !reason.empty()) {
    return path_ + ": cannot write the recording: " + reason;
  }
  return {};
}
