/*
 * Reads and edits plug-in list text line by line through ListLines. ReadPluginList keeps the first
 * two blank-separated words of each non-empty line. EnableInPluginList edits the state word of the
 * first line whose path matches in any case, or appends a new line.
 */
#include "stick_setup/plugin_list.h"

#include <algorithm>
#include <cctype>

#include "stick_setup/plugin_list_lines.h"

namespace {

// A list made of a byte order mark alone has no line to end.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// '\r' counts as a blank, so a CRLF line's carriage return never joins its last word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

struct Token {
  std::size_t start;
  std::size_t end;
};

// The first two words of the line text from `start` to `end`; absent ones are empty.
void Words(std::string_view text, std::size_t start, std::size_t end, Token (&words)[2]) {
  std::size_t at = start;
  // Each word starts after the blanks that follow the previous word. Once the line is used up,
  // both bounds equal `end` and the word is empty.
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

}  // namespace

std::vector<PluginListEntry> ReadPluginList(std::string_view text) {
  std::vector<PluginListEntry> entries;
  ListLines lines(text);
  while (const auto line = lines.Next()) {
    Token words[2];
    Words(text, line->start, line->end, words);
    // A blank line has an empty first word and is dropped, but it still uses up a line number.
    if (words[0].start == words[0].end) continue;
    entries.push_back(
        {line->number, std::string(text.substr(words[0].start, words[0].end - words[0].start)),
         std::string(text.substr(words[1].start, words[1].end - words[1].start)), line->cutAtNul});
  }
  return entries;
}

ListChange EnableInPluginList(std::string& text, const std::string& path) {
  ListLines lines(text);
  while (const auto line = lines.Next()) {
    Token words[2];
    Words(text, line->start, line->end, words);
    const std::string_view named(text.data() + words[0].start, words[0].end - words[0].start);
    if (!SameIgnoringCase(named, path)) continue;
    const std::string_view state(text.data() + words[1].start, words[1].end - words[1].start);
    if (state == "1") return ListChange::kAlreadyEnabled;
    if (state.empty()) {
      // With no state, " 1" goes right after the path, so "ms0:/a.prx\r\n" becomes "ms0:/a.prx
      // 1\r\n".
      text.insert(words[0].end, " 1");
    } else {
      // Any other state, such as "0" or "2", is replaced whole by "1".
      text.replace(words[1].start, state.size(), "1");
    }
    return ListChange::kEnabled;
  }
  // A single CRLF anywhere in the text makes the added line end in CRLF.
  const std::string lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // A last line with no line end gets one first, so the new line starts on its own line.
  if (!text.empty() && text != kByteOrderMark && !text.ends_with('\n')) text += lineEnd;
  text += path + " 1" + lineEnd;
  return ListChange::kAdded;
}
