/*
 * Splits list text into numbered lines, skipping a leading byte order mark, and counts the bytes
 * that memchr searches.
 */
#include "stick_setup/plugin_list_lines.h"

#include <cstring>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ListLines::ListLines(std::string_view text)
    : text_(text), at_(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0) {}

std::size_t ListLines::Find(char c, std::size_t from, std::size_t to) {
  const void* found = std::memchr(text_.data() + from, c, to - from);
  const std::size_t at =
      found == nullptr ? to
                       : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
  searched_ += at - from;
  return at;
}

std::optional<ListLine> ListLines::Next() {
  if (at_ >= text_.size()) return std::nullopt;
  const std::size_t lineEnd = Find('\n', at_, text_.size());
  // The NUL search stops at the line feed. For example, "a\0b\n" gives end 1 and cutAtNul true.
  const std::size_t end = Find('\0', at_, lineEnd);
  const ListLine line{++number_, at_, end, end < lineEnd};
  // A last line with no line feed leaves at_ past the size, which ends the walk.
  at_ = lineEnd + 1;
  return line;
}
