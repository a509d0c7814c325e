// C++ symbol names as the source writes them, for the packager's messages.
#pragma once

#include <cstdint>
#include <string>

#include "loader/demangle_budget.h"

namespace prx {

// "trap_probe::CheckedHalf(int)" for _ZN10trap_probe11CheckedHalfEi; any other name as it is, and
// so is one whose demangling would cost more than the loader allows a name or than is left of
// `budget`: an object's names can be built to demangle to terabytes.
std::string Demangled(const std::string& name, std::uint64_t& budget);
inline std::string Demangled(const std::string& name) {
  std::uint64_t budget = host::kMostDemangleWorkPerName;
  return Demangled(name, budget);
}

}  // namespace prx
