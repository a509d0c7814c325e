/*
 * Quotes input for a message: quotes and backslashes get a backslash, other bytes go to
 * host::AppendEscaped, and long text is cut at limit.
 */
#include "command/quoted_text.h"

std::string Quoted(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  for (char c : text.substr(0, limit)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      host::AppendEscaped(out, c);
    }
  }
  out += "\"";
  if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " characters)";
  return out;
}
