// --at lists over the full integer range: parsed into sorted ranges apart from one another that
// hold every listed frame, in memory that does not grow with the frames named.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "command/frame_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseFrameSelection(text);
  if (std::holds_alternative<std::string>(parsed)) return 0;
  const FrameSelection& frames = std::get<FrameSelection>(parsed);
  const auto& ranges = frames.ranges();
  if (ranges.size() > size) std::abort();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first > ranges[i].last) std::abort();
    if (i > 0 && static_cast<long long>(ranges[i - 1].last) + 1 >= ranges[i].first) std::abort();
  }
  // Every item of the list is selected at both its ends.
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto dash = item.find('-');
    int first = 0;
    int last = 0;
    std::from_chars(item.data(), item.data() + item.size(), first);
    last = first;
    if (dash != std::string_view::npos) {
      std::from_chars(item.data() + dash + 1, item.data() + item.size(), last);
    }
    if (!frames.Contains(first) || !frames.Contains(last)) std::abort();
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return 0;
}
