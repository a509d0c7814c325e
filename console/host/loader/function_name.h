// The short name a report gives a function from a module's symbol table: demangled, without its
// namespaces, classes and parameters ("EmitNumber" for _ZN8tolvaric10EmitNumberEPci), bounded and
// printable whatever the module's file holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Symbol names longer than this are not demangled: a hostile name could take long to.
inline constexpr std::size_t kLongestDemangledSymbol = 512;
// The longest short name a report shows; a longer one is cut and ends in "...".
inline constexpr std::size_t kLongestFunctionName = 64;

std::string ShortFunctionName(std::string_view symbol);

}  // namespace host
