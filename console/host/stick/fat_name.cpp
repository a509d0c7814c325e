#include "stick/fat_name.h"

#include <array>

#include "console/errors.h"

namespace host {

namespace {

// FAT's refused characters by byte: control characters and "*:<>?\|. Checked for every byte of
// every name a folder holds, so a table rather than a search.
constexpr std::array<bool, 256> kRefused = [] {
  std::array<bool, 256> refused{};
  for (int c = 0; c < 0x20; ++c) refused[c] = true;
  for (unsigned char c : std::string_view("\"*:<>?\\|")) refused[c] = true;
  return refused;
}();

bool IsRefused(char c) { return kRefused[static_cast<unsigned char>(c)]; }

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
