// plugin-host's command line run in the test's process, with what it printed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct HostResult {
  int status;
  std::string out;
  std::string err;
};

// Runs `plugin-host arguments...` and keeps both streams.
HostResult RunHost(std::vector<std::string> arguments);
// Runs it printing to the given streams; returns the exit status.
int RunHost(std::vector<std::string> arguments, std::ostream& out, std::ostream& err);
