/*
 * Runs the plug-in host's entry point inside the test's process, with "plugin-host" put first as a
 * command line's program name; one overload returns both streams as strings.
 */
#include "support/host_command.h"

#include <sstream>

#include "run/plugin_host.h"

HostResult RunHost(std::vector<std::string> arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunHost(std::move(arguments), out, err);
  return {status, out.str(), err.str()};
}

int RunHost(std::vector<std::string> arguments, std::ostream& out, std::ostream& err) {
  arguments.insert(arguments.begin(), "plugin-host");
  std::vector<const char*> argv;
  // These pointers stay valid because `arguments` is not changed again before the call.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return RunPluginHost(static_cast<int>(argv.size()), argv.data(), out, err);
}
