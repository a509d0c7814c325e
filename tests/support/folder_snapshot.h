// What a folder holds, entry by entry, to show that a refused command left it byte for byte as it
// was.
#pragma once

#include <filesystem>
#include <map>
#include <string>

// Every entry under `root` by its relative path: "folder", "link to TARGET", "file BYTES", or
// "other" for a pipe, socket or device.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);
