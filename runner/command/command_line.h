// plugin-host's command line: its options, help, version and parse messages.
#pragma once

#include <ostream>
#include <variant>

#include "command/run_options.h"

// The options, or the exit status when the command line was answered (help, version) or refused;
// `out` gets help and version, `err` the refusal.
std::variant<RunOptions, int> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                               std::ostream& err);
