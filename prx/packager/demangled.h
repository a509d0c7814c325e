// C++ symbol names as the source writes them, for the packager's messages.
#pragma once

#include <string>

namespace prx {

// "trap_probe::CheckedHalf(int)" for _ZN10trap_probe11CheckedHalfEi; any other name as it is.
std::string Demangled(const std::string& name);

}  // namespace prx
