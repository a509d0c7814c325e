/*
 * Parses a comma-separated list of frames and FIRST-LAST ranges into a set holding every selected
 * frame one by one. Repeated or overlapping items collapse in the set.
 */
#include "frame_selection.h"

#include <charconv>

namespace {

bool ParseFrame(std::string_view text, int& frame) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
  return error == std::errc() && stop == text.data() + text.size() && frame >= 0;
}

}  // namespace

std::variant<std::set<int>, std::string> ParseFrameSelection(std::string_view text) {
  std::set<int> frames;
  if (text.empty()) return std::string("empty frame list");
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto dash = item.find('-');
    int first = 0;
    int last = 0;
    const bool valid =
        dash == std::string_view::npos
            ? ParseFrame(item, first) && ParseFrame(item, last)
            : ParseFrame(item.substr(0, dash), first) && ParseFrame(item.substr(dash + 1), last);
    if (!valid) {
      return "\"" + std::string(item) + "\" is neither a frame nor a range FIRST-LAST of frames";
    }
    if (last < first) return "range \"" + std::string(item) + "\" ends before it starts";
    // Each frame costs a set entry, so a range is held below a million frames. Both ends are
    // non-negative, so the difference cannot overflow.
    if (last - first >= 1000000) return "range \"" + std::string(item) + "\" is too long";
    // Example: "100-102" inserts 100, 101 and 102.
    for (int frame = first; frame <= last; ++frame) frames.insert(frame);
    if (comma == std::string_view::npos) return frames;
    text = text.substr(comma + 1);
  }
}
