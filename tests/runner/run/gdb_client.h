// plugin-host run with --gdb in a process of its own, and Debian's gdb-multiarch attached to it in
// batch mode: what each printed, and how each ended.
#pragma once

#include <string>
#include <vector>

struct GdbRun {
  std::string gdb;      // gdb's output, both streams
  std::string hostOut;  // plugin-host's report
  std::string hostErr;
  int hostStatus = -1;
};

// Runs plugin-host with `hostArguments` and --gdb on a free port, then gdb with `commands` after
// `target remote`. With `interruptAfter`, gdb gets SIGINT (Ctrl-C) once plugin-host has printed
// that text on its standard error.
GdbRun RunUnderGdb(const std::vector<std::string>& hostArguments,
                   const std::vector<std::string>& commands,
                   const std::string& interruptAfter = "");
