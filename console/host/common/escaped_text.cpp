/*
 * Makes text printable one byte at a time. Tab, newline and carriage return get their short
 * escapes, and other control or non-ASCII bytes become \xNN.
 */
#include "common/escaped_text.h"

#include <cstdio>

namespace host {

void AppendEscaped(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte >= 0x7F) {
    // Four characters and the NUL fit, for example \x1B.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
    return;
  }
  out += c;
}

std::string Escaped(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text.substr(0, limit)) AppendEscaped(out, c);
  // The count is of the original text's characters, not of the escaped output.
  if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " characters)";
  return out;
}

}  // namespace host
