// Where plugin-host finds module files: the default modules, and bare names given for them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Beside plugin-host in a build, share/plugin-host/modules of the prefix it is installed into.
std::filesystem::path DefaultModuleFolder();

// Every console module (.prx) in the default module folder, in name order.
std::vector<std::string> DefaultModules();

// `name` as given, or, when it is a bare file name that is no file in the current folder, the
// module of that name in the default module folder when there is one.
std::string FindModuleFile(const std::string& name);
