// The file --profile writes: for each console module, the instructions it ran per frame by
// function, hottest first, and their share of the console's frame.
#pragma once

#include <string>

#include "machine/profile.h"

// The report of a run of `frames` frames.
std::string ProfileReport(const host::Profile& profile, int frames);

// Writes the report to `path`; why it cannot, or empty.
std::string WriteProfile(const std::string& path, const host::Profile& profile, int frames);
