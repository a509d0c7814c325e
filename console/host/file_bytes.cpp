/*
 * Reads a file whole in binary mode; nothing comes back when it cannot be opened or the stream
 * reports a bad read.
 */
#include "file_bytes.h"

#include <fstream>
#include <iterator>

namespace host {

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace host
