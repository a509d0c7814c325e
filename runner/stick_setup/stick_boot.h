// plugin-host --boot-from: the modules the plug-in loader would start from a stick's list.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "run/run_failure.h"

struct BootModules {
  std::vector<std::string> files;    // host paths, in list order
  std::vector<std::string> skipped;  // a note for each line the loader would skip or ignore
};

// The enabled modules of seplugins/MODE.txt on `stick` ("game" or "vsh"), mapped onto the stick
// folder, each module file once. A missing or unreadable list fails. A line naming a module that
// is not there, not on the stick, out of the stick or already named, and a line the loader
// ignores (no state, or one neither 1 nor 0), is left out and noted with its line number.
std::variant<BootModules, Failure> ReadBootModules(const std::filesystem::path& stick,
                                                   const std::string& mode);

// The name of `mode`'s list file on the stick, "seplugins/game.txt".
std::string PluginListName(const std::string& mode);
