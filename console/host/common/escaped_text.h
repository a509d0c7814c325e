// Text from a module, a stick or an object file made safe to print: every control or non-ASCII
// byte escaped, so no name can forge a line, drive a terminal or hide behind a NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Appends `c`, a control or non-ASCII byte as \n, \t, \r or \xNN.
void AppendEscaped(std::string& out, char c);
// Control and non-ASCII bytes escaped, nothing else; cut when longer than `limit`, saying how
// long it was.
std::string Escaped(std::string_view text, std::size_t limit = std::string_view::npos);

}  // namespace host
