// A name as a FAT stick's long names hold it.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace host {

// FAT's longest long name.
inline constexpr std::size_t kMaxFatNameLength = 255;

// The name FAT stores for `name`, one part of a path other than "." and "..": trailing periods
// and spaces dropped (leading spaces stay). A name FAT cannot hold fails with the console's error:
// invalid argument for a refused character or a name of periods and spaces only, name too long
// past 255 bytes.
std::variant<std::string_view, int> FatName(std::string_view name);

// The name with ASCII letters in lower case: two names FAT takes for one fold alike.
std::string FoldedName(std::string_view name);

}  // namespace host
