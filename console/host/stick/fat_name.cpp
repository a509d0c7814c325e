#include "stick/fat_name.h"

#include <cstring>

#include "console/errors.h"

namespace host {

namespace {

bool IsRefused(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*:<>?\\|", c) != nullptr;
}

}  // namespace

std::variant<std::string_view, int> FatName(std::string_view name) {
  for (char c : name) {
    if (IsRefused(c)) return kErrorInvalid;
  }
  const auto last = name.find_last_not_of(". ");
  if (last == std::string_view::npos) return kErrorInvalid;
  name = name.substr(0, last + 1);
  if (name.size() > kMaxFatNameLength) return kErrorNameTooLong;
  return name;
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace host
