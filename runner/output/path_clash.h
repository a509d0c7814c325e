// The files a run reads and writes, compared by identity before anything is made or written, so
// that no output replaces an input or another output.
#pragma once

#include <optional>

#include "command/run_options.h"
#include "run/run_failure.h"

// The first pair of the run's files that are one file, or nothing. Outputs: --trace, --record,
// --profile, --animate and the captures with their difference pictures. Inputs: --input,
// --picture, the baselines of --expect, the modules (--plugin, or the boot list and its modules).
// "-" names a standard stream, no file.
std::optional<Failure> PathClash(const RunOptions& options);
