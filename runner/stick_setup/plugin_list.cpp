#include "stick_setup/plugin_list.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

struct Token {
  std::size_t start;
  std::size_t end;
};

// The first two words of the line text from `start` to `end`; absent ones are empty.
void Words(std::string_view text, std::size_t start, std::size_t end, Token (&words)[2]) {
  std::size_t at = start;
  for (Token& word : words) {
    while (at < end && IsBlank(text[at])) ++at;
    word.start = at;
    while (at < end && !IsBlank(text[at])) ++at;
    word.end = at;
  }
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Calls `visit(line, start, end, cutAtNul)` for each line, `end` before its line feed or its
// first NUL, where a C string reader stops.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  std::size_t start = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  for (int line = 1; start < text.size(); ++line) {
    const std::size_t lineEnd = std::min(text.find('\n', start), text.size());
    const std::size_t end = std::min(text.find('\0', start), lineEnd);
    if (visit(line, start, end, end < lineEnd)) return;
    start = lineEnd + 1;
  }
}

}  // namespace

std::vector<PluginListEntry> ReadPluginList(std::string_view text) {
  std::vector<PluginListEntry> entries;
  ForEachLine(text, [&](int line, std::size_t start, std::size_t end, bool cutAtNul) {
    Token words[2];
    Words(text, start, end, words);
    if (words[0].start == words[0].end) return false;
    entries.push_back(
        {line, std::string(text.substr(words[0].start, words[0].end - words[0].start)),
         std::string(text.substr(words[1].start, words[1].end - words[1].start)), cutAtNul});
    return false;
  });
  return entries;
}

ListChange EnableInPluginList(std::string& text, const std::string& path) {
  ListChange change = ListChange::kAdded;
  ForEachLine(text, [&](int, std::size_t start, std::size_t end, bool) {
    Token words[2];
    Words(text, start, end, words);
    const std::string_view named(text.data() + words[0].start, words[0].end - words[0].start);
    if (!SameIgnoringCase(named, path)) return false;
    const std::string_view state(text.data() + words[1].start, words[1].end - words[1].start);
    if (state == "1") {
      change = ListChange::kAlreadyEnabled;
    } else if (state.empty()) {
      text.insert(words[0].end, " 1");
      change = ListChange::kEnabled;
    } else {
      text.replace(words[1].start, state.size(), "1");
      change = ListChange::kEnabled;
    }
    return true;
  });
  if (change != ListChange::kAdded) return change;
  const std::string lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  if (!text.empty() && text != kByteOrderMark && !text.ends_with('\n')) text += lineEnd;
  text += path + " 1" + lineEnd;
  return change;
}
