// plugin-host --boot-from: the modules the plug-in loader would start from a stick's list.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "run_failure.h"

struct BootModules {
  std::vector<std::string> files;    // host paths, in list order
  std::vector<std::string> skipped;  // a line for each enabled module the loader would skip
};

// The enabled modules of seplugins/MODE.txt on `stick` ("game" or "vsh"), mapped onto the stick
// folder. A missing or unreadable list, or a line whose path leads out of the stick, fails; a
// line naming a module that is not there, or not on the stick, is skipped and said so.
std::variant<BootModules, Failure> ReadBootModules(const std::filesystem::path& stick,
                                                   const std::string& mode);

// The name of `mode`'s list file on the stick, "seplugins/game.txt".
std::string PluginListName(const std::string& mode);
