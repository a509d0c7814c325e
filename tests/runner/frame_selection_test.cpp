/*
 * Tests an older ParseFrameSelection that returns every selected frame in a std::set<int>, with
 * duplicates dropped, or an error message.
 */
#include "frame_selection.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameSelection, FramesAndRanges) {
  auto parsed = ParseFrameSelection("0,60,100-103,60");
  ASSERT_TRUE(std::holds_alternative<std::set<int>>(parsed));
  EXPECT_EQ(std::get<std::set<int>>(parsed), (std::set<int>{0, 60, 100, 101, 102, 103}));
}

TEST(FrameSelection, BadListsAreRefusedWithTheItem) {
  // A range as long as 0-2000000 is refused, whereas the short range 100-103 above is accepted.
  for (const char* text : {"", "a", "1,,2", "5-3", "-3", "1-", "1.5", "0-2000000"}) {
    auto parsed = ParseFrameSelection(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
  }
  EXPECT_EQ(std::get<std::string>(ParseFrameSelection("3,x")),
            "\"x\" is neither a frame nor a range FIRST-LAST of frames");
}

}  // namespace
