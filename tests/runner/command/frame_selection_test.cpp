/*
 * Tests ParseFrameSelection, which turns a comma-separated list of frames and FIRST-LAST ranges
 * into a FrameSelection of sorted, merged ranges, or into an error message. ranges() exposes the
 * merged ranges, and Contains answers for a single frame, so memory grows with the number of
 * ranges, not frames. Errors quote the bad item, escaped and cut short, along with its full
 * length.
 */
#include "command/frame_selection.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A parse error is recorded as a failure, and std::get then throws, which ends the test.
FrameSelection Parsed(const char* text) {
  auto parsed = ParseFrameSelection(text);
  if (auto* message = std::get_if<std::string>(&parsed)) ADD_FAILURE() << text << ": " << *message;
  return std::get<FrameSelection>(parsed);
}

TEST(FrameSelection, FramesAndRangesMergeIntoSortedRanges) {
  // Traced: 0, 1 and 2-3 touch and merge into 0-3; the repeated 60 is dropped; 104 follows 103 and
  // joins 100-104, leaving three ranges.
  const FrameSelection frames = Parsed("60,0,100-103,104,60,2-3,1");
  ASSERT_EQ(frames.ranges().size(), 3u);
  EXPECT_EQ(frames.ranges()[0].first, 0);
  EXPECT_EQ(frames.ranges()[0].last, 3);
  EXPECT_EQ(frames.ranges()[1].first, 60);
  EXPECT_EQ(frames.ranges()[2].first, 100);
  EXPECT_EQ(frames.ranges()[2].last, 104);
  for (int frame : {0, 3, 60, 100, 104}) EXPECT_TRUE(frames.Contains(frame)) << frame;
  for (int frame : {4, 59, 61, 99, 105}) EXPECT_FALSE(frames.Contains(frame)) << frame;
}

TEST(FrameSelection, TheWholeIntegerRangeCostsNoMemoryPerFrame) {
  const FrameSelection all = Parsed("2147483647,0-2147483647,2147483640-2147483647");
  ASSERT_EQ(all.ranges().size(), 1u);
  EXPECT_TRUE(all.Contains(INT_MAX));
  EXPECT_EQ(all.ranges()[0].first, 0);
  EXPECT_EQ(all.ranges()[0].last, INT_MAX);
  EXPECT_TRUE(Parsed("2147483647").Contains(INT_MAX));
}

TEST(FrameSelection, BadListsAreRefusedWithAShortEscapedExcerpt) {
  // 2147483648 is one past INT_MAX, and 0-99999999999 runs past it, so both must be refused rather
  // than wrapped.
  for (const char* text :
       {"", "a", "1,,2", "5-3", "-3", "1-", "1.5", "2147483648", "0-99999999999"}) {
    auto parsed = ParseFrameSelection(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
  }
  EXPECT_EQ(std::get<std::string>(ParseFrameSelection("3,x")),
            "\"x\" is neither a frame nor a range FIRST-LAST of frames");
  // The bad item is two control characters followed by 100 y's, 102 characters in all. \x01 and \n
  // appear escaped in the excerpt.
  EXPECT_EQ(
      std::get<std::string>(ParseFrameSelection(std::string("1,\x01\n") + std::string(100, 'y'))),
      "\"\\x01\\nyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\"... (102 characters) is neither a frame "
      "nor a range FIRST-LAST of frames");
}

}  // namespace
