// Files replaced whole: the new bytes go to a file of their own beside the old one, which a
// rename replaces only once they are all written, so a failure leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` to `path`, readable by all, and flushed to the device before the rename (a
// memory stick may be pulled out next). Only a regular file is ever replaced: anything else at
// the path, a link included, is refused. Returns why it failed, or empty.
std::string WriteWholeFile(const std::string& path, std::string_view bytes);
