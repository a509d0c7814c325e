#include "loader/function_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>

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

std::string Demangled(std::string_view symbol, std::uint64_t& budget) {
  const auto work = DemangleWork(symbol);
  if (!work || *work > budget) return std::string(symbol);
  budget -= *work;
  const std::string name(symbol);
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text != nullptr ? std::string(text.get()) : name;
}

bool Opens(char c) { return c == '(' || c == '<' || c == '{' || c == '['; }
bool Closes(char c) { return c == ')' || c == '>' || c == '}' || c == ']'; }

// Without the parameter list at the end, and whatever follows it ("(int) const").
std::string_view WithoutParameters(std::string_view name) {
  const auto close = name.rfind(')');
  if (close == std::string_view::npos) return name;
  int depth = 0;
  for (std::size_t at = close + 1; at-- > 0;) {
    if (name[at] == ')') ++depth;
    if (name[at] == '(' && --depth == 0) return at == 0 ? name : name.substr(0, at);
  }
  return name;
}

// The last part at the outer level: after the last "::" and the last space (a template
// function's return type), except the space of an operator's name.
std::string_view LastPart(std::string_view name) {
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (Opens(name[at])) ++depth;
    if (Closes(name[at])) --depth;
    if (depth > 0) continue;
    if (name.substr(at, 2) == "::") {
      start = at + 2;
    } else if (name[at] == ' ' && !name.substr(0, at).ends_with("operator")) {
      start = at + 1;
    }
  }
  return start < name.size() ? name.substr(start) : name;
}

}  // namespace

std::string ShortFunctionName(std::string_view symbol, std::uint64_t& budget) {
  const std::string demangled = Demangled(symbol, budget);
  std::string name(LastPart(WithoutParameters(demangled)));
  if (name.size() > kLongestFunctionName) name = name.substr(0, kLongestFunctionName - 3) + "...";
  for (char& c : name) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return name.empty() ? "?" : name;
}

}  // namespace host
