/*
 * Parses a comma-separated list of frames and FIRST-LAST ranges into a FrameSelection of sorted
 * inclusive ranges that neither overlap nor touch. Each item is checked, then passed to Add, which
 * merges it with the ranges it meets and inserts the result in order. Contains finds a frame by
 * binary search.
 */
#include "command/frame_selection.h"

#include <algorithm>
#include <charconv>

#include "command/quoted_text.h"

namespace {

bool ParseFrame(std::string_view text, int& frame) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
  return error == std::errc() && stop == text.data() + text.size() && frame >= 0;
}

}  // namespace

// Example: with [0,0] and [60,60] held, Add(1, 59) touches both, so they are erased and [0,60] is
// inserted alone.
void FrameSelection::Add(int first, int last) {
  // Ranges that overlap or touch the new one merge into it; 64-bit sums cannot overflow.
  auto touches = [&](const Range& range) {
    return static_cast<long long>(range.first) <= static_cast<long long>(last) + 1 &&
           static_cast<long long>(first) <= static_cast<long long>(range.last) + 1;
  };
  Range merged{first, last};
  for (const Range& range : ranges_) {
    if (!touches(range)) continue;
    merged.first = std::min(merged.first, range.first);
    merged.last = std::max(merged.last, range.last);
  }
  std::erase_if(ranges_, touches);
  const auto at =
      std::lower_bound(ranges_.begin(), ranges_.end(), merged,
                       [](const Range& a, const Range& b) { return a.first < b.first; });
  ranges_.insert(at, merged);
}

bool FrameSelection::Contains(int frame) const {
  // Finds the first range starting after frame, so only the range before it can hold frame. With
  // [0,0],[60,60], frame 50 stops at [60,60] and fails against [0,0].
  const auto after =
      std::upper_bound(ranges_.begin(), ranges_.end(), frame,
                       [](int value, const Range& range) { return value < range.first; });
  return after != ranges_.begin() && frame <= std::prev(after)->last;
}

std::variant<FrameSelection, std::string> ParseFrameSelection(std::string_view text) {
  FrameSelection frames;
  if (text.empty()) return std::string("empty frame list");
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto dash = item.find('-');
    int first = 0;
    int last = 0;
    // A lone frame is parsed into both ends. An empty side fails, as in "5-" or after a trailing
    // comma.
    const bool valid =
        dash == std::string_view::npos
            ? ParseFrame(item, first) && ParseFrame(item, last)
            : ParseFrame(item.substr(0, dash), first) && ParseFrame(item.substr(dash + 1), last);
    if (!valid) return Quoted(item) + " is neither a frame nor a range FIRST-LAST of frames";
    if (last < first) return "range " + Quoted(item) + " ends before it starts";
    frames.Add(first, last);
    if (comma == std::string_view::npos) return frames;
    text = text.substr(comma + 1);
  }
}
