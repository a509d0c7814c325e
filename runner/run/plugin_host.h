// plugin-host: boots the host console, loads plug-ins, plays an input script, captures frames.
#pragma once

#include <ostream>

inline constexpr int kExitRan = 0;
inline constexpr int kExitModuleFailed = 1;
inline constexpr int kExitWriteFailed = 1;  // an output lost what it was given
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitDiffers = 3;  // a capture differs from its baseline, or has none

// Runs the command line; `out` gets the run's report, `err` the messages and the trace.
int RunPluginHost(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
