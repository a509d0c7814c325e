// plugin-host --install-on: puts console modules on a stick as a user would and enables them in
// the plug-in loader's lists.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Copies `modules` (the default ones when empty) into the stick's seplugins/, makes
// seplugins/tolvaric/ when tolvaric is among them, and enables each in the list of every mode in
// `modes` ("game", "vsh"), keeping the lists' other lines. Everything is checked before anything
// is written, and each file is replaced whole. Says what it did on `out`, what stopped it on
// `err`; returns the exit status.
int InstallOnStick(const std::string& stick, const std::vector<std::string>& modules,
                   const std::vector<std::string>& modes, std::ostream& out, std::ostream& err);
