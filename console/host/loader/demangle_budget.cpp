#include "loader/demangle_budget.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace host {

namespace {

// The back-references of a mangled name: substitutions (S_, S0_, SA_), template parameters (T_,
// T0_) and function parameters (fp, fL). Counted generously: letters inside a name count too.
int BackReferences(std::string_view symbol) {
  int count = 0;
  for (std::size_t at = 0; at + 1 < symbol.size(); ++at) {
    const char next = symbol[at + 1];
    const bool digitOrEnd = (next >= '0' && next <= '9') || next == '_';
    if ((symbol[at] == 'S' && (digitOrEnd || (next >= 'A' && next <= 'Z'))) ||
        (symbol[at] == 'T' && digitOrEnd) || (symbol[at] == 'f' && (next == 'p' || next == 'L'))) {
      ++count;
    }
  }
  return count;
}

// What demangling `symbol` may cost at most, or nothing when past any bound.
std::optional<std::uint64_t> DemangleWork(std::string_view symbol) {
  if (symbol.size() > kLongestDemangledSymbol) return std::nullopt;
  const int references = BackReferences(symbol);
  if (references >= 32) return std::nullopt;
  const std::uint64_t work = std::uint64_t{symbol.size()} << references;
  if (work > kMostDemangleWorkPerName) return std::nullopt;
  return work;
}

}  // namespace

std::optional<std::string> DemangleWithin(std::string_view symbol, std::uint64_t& budget) {
  const auto work = DemangleWork(symbol);
  if (!work || *work > budget) return std::nullopt;
  budget -= *work;
  const std::string name(symbol);
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || text == nullptr) return std::nullopt;
  return std::string(text.get());
}

}  // namespace host
