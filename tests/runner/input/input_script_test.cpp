/*
 * Tests ParseInputScript, which reads one FRAME BUTTONS line per change of the pad. Each line is a
 * whole frame number followed by button names in any case, joined by +, or - for none; # starts a
 * comment, and blank lines and CRLF endings are skipped. ButtonsAt returns the buttons of the last
 * line at or before a frame, and LastFrame returns the frame of the final line. Errors begin with
 * file:line.
 */
#include "input/input_script.h"

#include <gtest/gtest.h>

namespace {

TEST(InputScript, ButtonsHoldFromTheirFrameUntilTheNextLine) {
  auto parsed = ParseInputScript(
      "# a comment\n\n10 R\n20 up+LEFT+cross   # held together\n30 -\r\n45 select\n", "s.txt");
  ASSERT_TRUE(std::holds_alternative<InputScript>(parsed)) << std::get<std::string>(parsed);
  const InputScript& script = std::get<InputScript>(parsed);
  EXPECT_EQ(script.ButtonsAt(0), 0u) << "nothing before the first line";
  EXPECT_EQ(script.ButtonsAt(10), kButtonR);
  EXPECT_EQ(script.ButtonsAt(19), kButtonR);
  EXPECT_EQ(script.ButtonsAt(20), kButtonUp | kButtonLeft | kButtonCross);
  EXPECT_EQ(script.ButtonsAt(30), 0u);
  // Past the final line, its buttons stay held.
  EXPECT_EQ(script.ButtonsAt(1000), kButtonSelect);
  EXPECT_EQ(script.LastFrame(), 45);
}

TEST(InputScript, EveryButtonHasItsName) {
  auto parsed = ParseInputScript(
      "0 Select+Start+Up+Right+Down+Left+L+R+Triangle+Circle+Cross+Square", "s.txt");
  ASSERT_TRUE(std::holds_alternative<InputScript>(parsed));
  // The expected mask is every button's bit ORed together.
  EXPECT_EQ(std::get<InputScript>(parsed).ButtonsAt(0), 0xF3F9u);
}

TEST(InputScript, ErrorsNameTheFileAndTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"10 R\n5 L\n", "s.txt:2: frame 5 does not come after frame 10"},
      {"10 R\n10 L\n", "s.txt:2: frame 10 does not come after frame 10"},
      {"\n\nR 10\n", "s.txt:3: frame \"R\" is not a whole number"},
      {"-1 R\n", "s.txt:1: frame \"-1\" is not a whole number"},
      {"99999999999 R\n", "s.txt:1: frame \"99999999999\" is not a whole number"},
      {"1 Jump\n", "s.txt:1: unknown button \"Jump\""},
      {"1 R+\n", "s.txt:1: unknown button \"\""},
      {"1 R L\n", "s.txt:1: expected FRAME BUTTONS; join buttons with + and no spaces"},
      {"# only\n7\n", "s.txt:2: expected FRAME BUTTONS, found \"7\""},
  };
  // Frames must rise strictly: a repeated 10 is refused just like a smaller 5.
  for (const auto& c : cases) {
    auto parsed = ParseInputScript(c.text, "s.txt");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    // rfind(…, 0) == 0 checks that the message begins with the expected text, which may be
    // followed by more.
    EXPECT_EQ(std::get<std::string>(parsed).rfind(c.error, 0), 0u) << std::get<std::string>(parsed);
  }
}

}  // namespace
