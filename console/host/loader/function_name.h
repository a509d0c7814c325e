// The short name a report gives a function from a module's symbol table: demangled, without its
// namespaces, classes and parameters ("EmitNumber" for _ZN8tolvaric10EmitNumberEPci), bounded and
// printable whatever the module's file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Symbol names longer than this are not demangled: a hostile name could take long to.
inline constexpr std::size_t kLongestDemangledSymbol = 512;
// The longest short name a report shows; a longer one is cut and ends in "...".
inline constexpr std::size_t kLongestFunctionName = 64;

// What demangling may cost, in an estimate that bounds the demangled text: a name's length
// doubled for each back-reference it holds (S_, T0_ ...), since each may repeat all before it. A
// few hundred characters of references can otherwise demangle to terabytes.
inline constexpr std::uint64_t kMostDemangleWorkPerName = 1 << 16;
inline constexpr std::uint64_t kMostDemangleWorkPerModule = 1 << 22;

// The short name of `symbol`. Demangling takes its estimate from `budget`; a name whose estimate
// is past the per-name bound or what is left is shown mangled, cut.
std::string ShortFunctionName(std::string_view symbol, std::uint64_t& budget);
inline std::string ShortFunctionName(std::string_view symbol) {
  std::uint64_t budget = kMostDemangleWorkPerName;
  return ShortFunctionName(symbol, budget);
}

}  // namespace host
