/*
 * Reads and writes input scripts. ParseInputScript splits the text into lines, drops comments and
 * blanks, and checks each frame and its order. It then turns the button field into a bit set
 * through ParseButtons and kButtons. ButtonNames goes the other way through the same table, and
 * ButtonsAt looks the parsed changes up by frame.
 */
#include "input/input_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "command/quoted_text.h"

namespace {

struct NamedButton {
  std::string_view name;
  ButtonSet bit;
};

// This order is the order ButtonNames writes names in, so Triangle+R read back is written
// R+Triangle.
constexpr NamedButton kButtons[] = {
    {"Select", kButtonSelect}, {"Start", kButtonStart}, {"Up", kButtonUp},
    {"Right", kButtonRight},   {"Down", kButtonDown},   {"Left", kButtonLeft},
    {"L", kButtonL},           {"R", kButtonR},         {"Triangle", kButtonTriangle},
    {"Circle", kButtonCircle}, {"Cross", kButtonCross}, {"Square", kButtonSquare},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::variant<ButtonSet, std::string> ParseButtons(std::string_view text) {
  // A - alone means none. In Up+- the - is looked up as a name and fails, as does the empty part
  // in Up+.
  if (text == "-") return ButtonSet{0};
  ButtonSet buttons = 0;
  while (true) {
    const auto plus = text.find('+');
    const std::string_view name = text.substr(0, plus);
    const auto* match =
        std::find_if(std::begin(kButtons), std::end(kButtons),
                     [&](const NamedButton& b) { return SameIgnoringCase(b.name, name); });
    if (match == std::end(kButtons)) {
      return "unknown button " + Quoted(name) +
             " (expected Select, Start, Up, Right, Down, Left, L, R, Triangle, Circle, Cross, "
             "Square, or - for none)";
    }
    buttons |= match->bit;
    if (plus == std::string_view::npos) return buttons;
    text = text.substr(plus + 1);
  }
}

}  // namespace

std::string ButtonNames(ButtonSet buttons) {
  std::string names;
  for (const NamedButton& button : kButtons) {
    if ((buttons & button.bit) == 0) continue;
    if (!names.empty()) names += '+';
    names += button.name;
  }
  return names.empty() ? "-" : names;
}

ButtonSet InputScript::ButtonsAt(int frame) const {
  // This is a binary search over changes kept in strictly increasing frame order. With changes at
  // 20 and 26, frame 25 finds 26 as the first change after it, so it gets frame 20's buttons.
  // Frame 10 finds the first change and gets none.
  auto after = std::upper_bound(changes_.begin(), changes_.end(), frame,
                                [](int f, const Change& change) { return f < change.frame; });
  return after == changes_.begin() ? 0 : std::prev(after)->buttons;
}

std::variant<InputScript, std::string> ParseInputScript(std::string_view text,
                                                        const std::string& source) {
  std::vector<InputScript::Change> changes;
  int lineNumber = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
    // The comment is cut before trimming, so "40 L  # confirm" leaves "40 L".
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;

    const auto gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos)
      return where + "expected FRAME BUTTONS, found " + Quoted(line);
    const std::string_view frameText = line.substr(0, gap);
    const std::string_view buttonText = Trim(line.substr(gap));
    if (buttonText.find_first_of(" \t") != std::string_view::npos) {
      return where + "expected FRAME BUTTONS; join buttons with + and no spaces";
    }
    int frame = 0;
    const auto [stop, error] =
        std::from_chars(frameText.data(), frameText.data() + frameText.size(), frame);
    // from_chars refuses a + sign and numbers past the int range. Checking that it used all the
    // text turns 12x into an error rather than 12, and a minus sign is caught by frame < 0.
    if (error != std::errc() || stop != frameText.data() + frameText.size() || frame < 0) {
      return where + "frame " + Quoted(frameText) + " is not a whole number from 0 to " +
             std::to_string(std::numeric_limits<int>::max());
    }
    // Equal frames are refused as well, so each frame has at most one change, which ButtonsAt's
    // search relies on.
    if (!changes.empty() && frame <= changes.back().frame) {
      return where + "frame " + std::to_string(frame) + " does not come after frame " +
             std::to_string(changes.back().frame);
    }
    auto buttons = ParseButtons(buttonText);
    if (auto* message = std::get_if<std::string>(&buttons)) return where + *message;
    changes.push_back({frame, std::get<ButtonSet>(buttons)});
  }
  return InputScript(std::move(changes));
}
