// Demangling within a budget: a few hundred characters of back-references can demangle to
// terabytes, so a name is demangled only when an estimate of what it demangles to is small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Symbol names longer than this are not demangled: a hostile name could take long to.
inline constexpr std::size_t kLongestDemangledSymbol = 512;

// What demangling may cost, in an estimate that bounds the demangled text: a name's length
// doubled for each back-reference it holds (S_, T0_ ...), since each may repeat all before it.
inline constexpr std::uint64_t kMostDemangleWorkPerName = 1 << 16;
inline constexpr std::uint64_t kMostDemangleWorkPerModule = 1 << 22;

// `symbol` demangled, taking its estimate from `budget`; nothing when the estimate is past the
// per-name bound or what is left, or when `symbol` is no C++ name.
std::optional<std::string> DemangleWithin(std::string_view symbol, std::uint64_t& budget);

}  // namespace host
