// The lines of a plug-in list as the loader reads them: split at line feeds, and each line's text
// cut at its first NUL, where a C string reader stops. Each byte is searched at most twice, once
// for the line's end and once for a NUL in it, so a list of any shape costs its size.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct ListLine {
  int number;         // from 1
  std::size_t start;  // the line's first byte
  std::size_t end;    // past its text: its line feed, its first NUL, or the list's end
  bool cutAtNul;      // a NUL ended the text before the line feed
};

class ListLines {
 public:
  // A UTF-8 byte order mark before the first line is no part of it.
  explicit ListLines(std::string_view text);
  std::optional<ListLine> Next();
  // The bytes searched so far: at most twice the list's size.
  std::size_t searched() const { return searched_; }

 private:
  // The first `c` from `from` up to `to`, else `to`.
  std::size_t Find(char c, std::size_t from, std::size_t to);

  std::string_view text_;
  std::size_t at_;
  int number_ = 0;
  std::size_t searched_ = 0;
};
