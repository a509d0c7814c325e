// A run of plugin-host: boots the host console on a stick, loads the plug-ins, plays the input
// and writes what the options ask for: captures, an animation, a trace, a recording, a report.
#pragma once

#include <ostream>

#include "command/run_options.h"

// Runs the plug-ins as `options` ask and returns plugin-host's exit status; `out` gets the run's
// report, `err` the messages and the trace.
int RunPlugins(const RunOptions& options, std::ostream& out, std::ostream& err);
