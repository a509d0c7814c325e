/*
 * Checks on rendered pictures how quorrant slides one screen effect in over another when buttons
 * are held. FirstChange returns the first column that differs from column 0, which during a slide
 * is the border between the old and new effects. Each test schedules its holds, loads the module,
 * then asks RunThrough for the picture after each frame of interest.
 */
#include <gtest/gtest.h>

#include "support/plugin_run.h"

namespace {

constexpr std::uint32_t kGrey = PluginRun::kForegroundGrey;  // 0x404040
constexpr std::uint32_t kInvertedGrey = 0xBFBFBF;            // entry 0
constexpr std::uint32_t kGreenInvertedGrey = 0x40BF40;       // entry 1: magenta equivalence

// The first column from the left whose colour differs from column 0's, or 480.
int FirstChange(const host::Picture& picture, int y) {
  // Pictures are 480 columns wide, so 480 means the whole row matches column 0.
  for (int x = 1; x < 480; ++x) {
    if (picture.At(x, y) != picture.At(0, y)) return x;
  }
  return 480;
}

TEST(SlideScreen, AForwardSlidePushesTheCurrentEffectOutEightColumnsAFrame) {
  PluginRun run;
  run.Hold(10, kButtonR);  // from no effect to entry 0: frames 10 to 69, switch in 70
  run.Hold(100, 0);
  run.Hold(110, kButtonR);  // from entry 0 to entry 1: frames 110 to 169, switch in 170
  run.Load("quorrant.so");
  const host::Picture before = run.RunThrough(9);
  EXPECT_EQ(before.At(0, 0), kGrey);
  EXPECT_EQ(before.At(479, 271), kGrey);
  for (int k : {1, 2, 30, 59}) {
    const host::Picture picture = run.RunThrough(9 + k);
    // The border moves 8 columns a frame: at k 1 it is at 472, at k 59 it is at 8.
    EXPECT_EQ(FirstChange(picture, 135), 480 - 8 * k) << "frame " << k;
    EXPECT_EQ(picture.At(0, 135), kGrey);
    EXPECT_EQ(picture.At(479, 271), kInvertedGrey);
  }
  // Frame 69 is the 60th frame of the slide, when the new effect covers all 480 columns.
  const host::Picture allIn = run.RunThrough(69);
  EXPECT_EQ(FirstChange(allIn, 0), 480) << "frame 60: all in";
  EXPECT_EQ(allIn.At(0, 0), kInvertedGrey);
  for (int k : {1, 45}) {
    const host::Picture picture = run.RunThrough(109 + k);
    EXPECT_EQ(FirstChange(picture, 200), 480 - 8 * k);
    EXPECT_EQ(picture.At(0, 200), kInvertedGrey);
    EXPECT_EQ(picture.At(479, 200), kGreenInvertedGrey);
  }
  // Once the switch in frame 170 is done, entry 1 alone fills the screen.
  for (int frame : {170, 171, 250}) {
    const host::Picture picture = run.RunThrough(frame);
    EXPECT_EQ(picture.At(0, 0), kGreenInvertedGrey) << frame;
    EXPECT_EQ(FirstChange(picture, 271), 480) << frame;
  }
  EXPECT_TRUE(run.machine.engine().faults().empty());
}

TEST(SlideScreen, SlidingBackFromTheFirstEffectLeavesThePlainPicture) {
  PluginRun run;
  run.Hold(5, kButtonR);
  run.Hold(80, kButtonL);
  run.Load("quorrant.so");
  // Ten frames into the back slide the plain picture has come back over 10 × 8 = 80 columns on the
  // left.
  const host::Picture middle = run.RunThrough(80 + 9);  // frame 10 of the back slide
  EXPECT_EQ(FirstChange(middle, 10), 80);
  EXPECT_EQ(middle.At(0, 10), kGrey);
  EXPECT_EQ(middle.At(80, 10), kInvertedGrey);
  EXPECT_EQ(middle.At(479, 10), kInvertedGrey);
  // Sixty frames after the back slide begins, the effect is gone from every column.
  const host::Picture after = run.RunThrough(80 + 60);
  EXPECT_EQ(after.At(0, 0), kGrey);
  EXPECT_EQ(FirstChange(after, 0), 480);
}

}  // namespace
