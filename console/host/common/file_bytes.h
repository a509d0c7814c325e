// A whole file's bytes, for the readers that work on bytes rather than on files.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace host {

// Largest file a reader takes: far above any module, picture or script.
inline constexpr std::uint64_t kMaxFileBytes = 256 * 1024 * 1024;

// The bytes of a regular file no larger than `limit`, or why it cannot be read: a folder, a
// device or pipe (never opened, so nothing can block), a file too large, a failed read.
std::variant<std::vector<std::uint8_t>, std::string> ReadFileBytes(
    const std::string& path, std::uint64_t limit = kMaxFileBytes);

}  // namespace host
