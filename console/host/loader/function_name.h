// The short name a report gives a function from a module's symbol table: demangled, without its
// namespaces, classes and parameters ("EmitNumber" for _ZN8tolvaric10EmitNumberEPci), bounded and
// printable whatever the module's file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loader/demangle_budget.h"

namespace host {

// The longest short name a report shows; a longer one is cut and ends in "...".
inline constexpr std::size_t kLongestFunctionName = 64;

// The short name of `symbol`. Demangling takes its estimate from `budget`; a name whose estimate
// is past the per-name bound or what is left is shown mangled, cut.
std::string ShortFunctionName(std::string_view symbol, std::uint64_t& budget);
inline std::string ShortFunctionName(std::string_view symbol) {
  std::uint64_t budget = kMostDemangleWorkPerName;
  return ShortFunctionName(symbol, budget);
}

}  // namespace host
