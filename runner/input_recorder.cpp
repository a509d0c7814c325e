#include "input_recorder.h"

#include <cstdio>
#include <fstream>

#include "quoted_text.h"

namespace {

// The path as a shell takes it, for the replay line; control bytes escaped, never raw.
std::string ShellWord(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./+-") == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  for (char c : Escaped(path)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void InputRecorder::Note(int frame, ButtonSet buttons) {
  const ButtonSet held = changes_.empty() ? 0 : changes_.back().buttons;
  if (buttons != held) changes_.push_back({frame, buttons});
}

std::string InputRecorder::Finish(int framesRun) const {
  const std::string partial = path_ + ".partial";
  {
    std::ofstream file(partial);
    file << "# Input recorded by plugin-host " PLUGIN_HOST_VERSION
            ": FRAME BUTTONS, held from that frame on.\n";
    for (const InputScript::Change& change : changes_) {
      file << change.frame << ' ' << ButtonNames(change.buttons) << '\n';
    }
    file << "# The run lasted " << framesRun << " frame(s). On a stick as it was when the run "
         << "began, with the same plug-ins:\n# plugin-host --input " << ShellWord(path_)
         << " --frames " << framesRun << "\n";
    file.close();
    if (!file.fail() && std::rename(partial.c_str(), path_.c_str()) == 0) return {};
  }
  std::remove(partial.c_str());
  return path_ + ": cannot write the recording";
}
