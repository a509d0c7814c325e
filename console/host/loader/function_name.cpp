#include "loader/function_name.h"

namespace host {

namespace {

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
  const std::string demangled = DemangleWithin(symbol, budget).value_or(std::string(symbol));
  std::string name(LastPart(WithoutParameters(demangled)));
  if (name.size() > kLongestFunctionName) name = name.substr(0, kLongestFunctionName - 3) + "...";
  for (char& c : name) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return name.empty() ? "?" : name;
}

}  // namespace host
