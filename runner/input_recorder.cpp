#include "input_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "output_file.h"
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
       << "began, with the same plug-ins:\n# plugin-host --input " << ShellWord(path_)
       << " --frames " << framesRun << "\n";
  const std::string bytes = text.str();
  // A name of its own, made here, so the file removed on failure is never someone else's.
  std::string partial = path_ + ".partial-XXXXXX";
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) return path_ + ": cannot write the recording: " + std::strerror(errno);
  int error = 0;
  for (std::size_t written = 0; written < bytes.size() && error == 0;) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count == 0 || errno != EINTR) {
      error = count == 0 ? EIO : errno;
    }
  }
  // mkstemp makes the file readable by its owner alone; a recording is for sharing.
  if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(partial.c_str(), path_.c_str()) != 0) error = errno;
  if (error == 0) return {};
  std::remove(partial.c_str());
  return path_ + ": cannot write the recording: " + std::strerror(error);
}
