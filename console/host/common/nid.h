// The number the console knows an exported or imported name by.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// The first four bytes of the SHA-1 digest of `name`, read as a little-endian word.
std::uint32_t NidOf(std::string_view name);

}  // namespace host
