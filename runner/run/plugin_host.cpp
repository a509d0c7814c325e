/*
 * Dispatches the parsed command line to install, inspect or run, then checks that both output
 * streams flushed, turning a lost write into kExitWriteFailed.
 */
#include "run/plugin_host.h"

#include <variant>

#include "command/command_line.h"
#include "output/inspect.h"
#include "run/module_files.h"
#include "run/run.h"
#include "stick_setup/stick_install.h"

int RunPluginHost(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  auto parsed = ParseCommandLine(argc, argv, out, err);
  int status = 0;
  // An int means parsing already settled the exit status, and nothing more runs.
  if (const int* parseStatus = std::get_if<int>(&parsed)) {
    status = *parseStatus;
  } else {
    const RunOptions& options = std::get<RunOptions>(parsed);
    if (options.installOn) {
      status = InstallOnStick(*options.installOn, options.plugins, options.modes, out, err);
    } else if (!options.inspect.empty()) {
      status = InspectModule(FindModuleFile(options.inspect), out, err);
    } else {
      status = RunPlugins(options, out, err);
    }
  }
  // A report that did not reach its reader is no success.
  if (!out.flush()) {
    err << "plugin-host: standard output: cannot write the report\n";
    return kExitWriteFailed;
  }
  // err is flushed only after out succeeded; a failed flush of err also overrides the status.
  return err.flush() ? status : kExitWriteFailed;
}
