// Machines for tests: one that runs built modules frame by frame with scripted buttons, and a
// scope in which a test calls plug-in functions as if from a module.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "machine/context.h"
#include "machine/machine.h"

// A built module by file name, or a test module by its whole path.
std::string PluginPath(const std::string& fileName);

// Opens `path` on `stick` for `holder` until the stick refuses another descriptor, as a module that
// keeps every file open would; returns the error of the refused open (0 if none was). The stick's
// CloseFilesOf gives them back.
int HoldEveryDescriptor(host::Stick& stick, const host::Module& holder, const char* path);

class PluginRun {
 public:
  // Runs on `stick` (none when empty). A plain foreground paints the first frame buffer grey at
  // the start of every frame, so whatever a plug-in draws shows in that frame only.
  explicit PluginRun(const std::filesystem::path& stick = {});

  static constexpr std::uint32_t kForegroundGrey = 0x404040;

  // From `frame` on, exactly `buttons` are held.
  void Hold(int frame, ButtonSet buttons) { script_[frame] = buttons; }
  host::Module& Load(const std::string& fileName);
  // Runs frames up to and including `frame`; returns what it displayed.
  host::Picture RunThrough(int frame);

  host::Machine machine;

 private:
  std::map<int, ButtonSet> script_;
};

// Calls made inside this scope reach `machine` as if a module had made them.
class GuestScope {
 public:
  explicit GuestScope(const std::filesystem::path& stick = {});
  ~GuestScope();
  GuestScope(const GuestScope&) = delete;
  GuestScope& operator=(const GuestScope&) = delete;

  // Maps the test program's own memory, so the engine can read lists that plug-in code linked
  // into the test builds in its static buffers.
  void MapProgramMemory();

  host::Machine machine;
  host::Module module;

 private:
  host::ScopedContext context_{{&machine, &module, nullptr}};
  std::vector<void*> mapped_;
};
