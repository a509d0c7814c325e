// Text from the machine (paths, thread names) made safe inside an XML attribute gdb parses.
#pragma once

#include <string>
#include <string_view>

namespace host::debugger {

// Markup characters as entities; tab, newline and carriage return as character references;
// control bytes XML cannot hold and bytes that are not UTF-8 as U+FFFD.
std::string XmlEscape(std::string_view text);

}  // namespace host::debugger
