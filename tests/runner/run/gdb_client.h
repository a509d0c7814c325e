// plugin-host run with --gdb in a process of its own, and Debian's gdb-multiarch attached to it in
// batch mode: what each printed, and how each ended.
#pragma once

#include <string>
#include <vector>

struct GdbRun {
  std::string gdb;       // gdb's output, both streams
  std::string gdbAgain;  // the second gdb's, when one attached after the first left
  std::string hostOut;   // plugin-host's report
  std::string hostErr;
  int hostStatus = -1;
};

struct GdbPlan {
  std::vector<std::string> commands;  // gdb's, after `target remote`
  // With it, gdb gets SIGINT (Ctrl-C) once plugin-host has printed this on its standard error.
  std::string interruptAfter = {};
  // With them, a second gdb attaches once the first has ended, and runs these.
  std::vector<std::string> againCommands = {};
  std::string listen = "0";  // --gdb's value: a free port on 127.0.0.1
};

// Runs plugin-host with `hostArguments` and --gdb, then gdb as `plan` says. Both run under
// `timeout`, so a run that hangs fails the test instead of the whole test run.
GdbRun RunUnderGdb(const std::vector<std::string>& hostArguments, const GdbPlan& plan);
