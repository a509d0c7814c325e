// Files a run writes: checked before it starts so a long run is not lost at the last step, and
// opened so that only a regular file is ever replaced and nothing can block.
#pragma once

#include <cstdio>
#include <string>
#include <variant>

// Why no file can be written at `path` (a folder or anything else but a file there, its folder
// missing or read-only), or empty.
std::string OutputFileProblem(const std::string& path);

// Opens `path` for writing from its start, creating it when absent. A pipe, device or socket at
// the path is neither opened for writing nor emptied; returns the file or the reason it failed.
std::variant<std::FILE*, std::string> OpenOutputFile(const std::string& path);
