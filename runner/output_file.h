// Files a run writes at its end, checked before it starts so a long run is not lost at the last
// step.
#pragma once

#include <string>

// Why no file can be written at `path` (a folder there, its folder missing or read-only), or empty.
std::string OutputFileProblem(const std::string& path);
