/*
 * Tests the slide between screen effects, in which StepSlide takes a SlideState and one controller
 * sample per frame and returns the layers that frame draws. The helpers build samples that differ
 * only in their buttons, print the layers as "index@x" text and run several frames with the same
 * buttons. The tests check a 60-frame slide of 8 pixels a frame with the switch in frame 61, and
 * the behaviour at index -1 and index 30. They also check that buttons count only while idle and
 * only through a change of their word.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects.h"

namespace {

// Analogue 128 and time 0 are defaults, so only the buttons vary; one test changes the other two
// to show they cannot start a slide.
ControllerSample Sample(ButtonSet buttons, std::uint8_t analogX = 128, std::uint32_t time = 0) {
  ControllerSample sample{};
  sample.buttons = buttons;
  sample.analogX = analogX;
  sample.timeStamp = time;
  return sample;
}

// The layers of one frame as text: "index@x" in drawing order, "" for none.
std::string Layers(const FrameLayers& layers) {
  std::string text;
  for (int i = 0; i < layers.count; ++i) {
    if (!text.empty()) text += ' ';
    text += std::to_string(layers.layers[i].effectIndex) + "@" + std::to_string(layers.layers[i].x);
  }
  return text;
}

// Runs frames with the given buttons; returns what the last one drew.
std::string RunFrames(SlideState& state, ButtonSet buttons, int frames = 1) {
  std::string last;
  // Each frame gets its own sample with the same buttons, and only the last frame's layers are
  // kept, so a run checks where it ends.
  for (int i = 0; i < frames; ++i) last = Layers(StepSlide(state, Sample(buttons)));
  return last;
}

TEST(Slide, AForwardSlideMovesEightPixelsAFrameAndSwitchesInFrameSixtyOne) {
  SlideState state = StartSlideState(Sample(0));
  state.currentIndex = 4;
  EXPECT_EQ(RunFrames(state, 0), "4@0");
  // Traced: in the first R frame from index 4 the offset is -8, so the outgoing 4 sits at -8 and
  // the incoming 5 at 480 - 8 = 472.
  EXPECT_EQ(RunFrames(state, kButtonR), "5@472 4@-8") << "frame 1: the first step at once";
  EXPECT_EQ(state.mode, SlideMode::Forward);
  // In frame k the offset is -8k, so in frame 60 the incoming effect reaches 480 - 480 = 0 and the
  // outgoing one sits at -480.
  for (int k = 2; k <= 60; ++k) {
    EXPECT_EQ(RunFrames(state, kButtonR),
              "5@" + std::to_string(480 - 8 * k) + " 4@" + std::to_string(-8 * k));
  }
  EXPECT_EQ(state.offset, -480);
  EXPECT_EQ(RunFrames(state, kButtonR), "5@0") << "frame 61";
  EXPECT_EQ(state.mode, SlideMode::Idle);
  EXPECT_EQ(state.currentIndex, 5);
  // R is still held from the slide, so the remembered word has not changed and no second slide
  // starts.
  EXPECT_EQ(RunFrames(state, kButtonR, 100), "5@0") << "a held trigger steps once";
}

TEST(Slide, ABackSlideMirrorsIt) {
  SlideState state = StartSlideState(Sample(0));
  state.currentIndex = 7;
  // Backwards the previous effect comes in from the left: 6 at 8 - 480 = -472, with 7 moving right
  // to 8.
  EXPECT_EQ(RunFrames(state, kButtonL), "6@-472 7@8");
  for (int k = 2; k <= 60; ++k) {
    EXPECT_EQ(RunFrames(state, 0),
              "6@" + std::to_string(8 * k - 480) + " 7@" + std::to_string(8 * k));
  }
  EXPECT_EQ(RunFrames(state, 0), "6@0");
  EXPECT_EQ(state.currentIndex, 6);
}

TEST(Slide, TheEndsOfTheTable) {
  SlideState state = StartSlideState(Sample(0));
  EXPECT_EQ(RunFrames(state, kButtonL), "") << "below the first effect L does nothing";
  EXPECT_EQ(state.mode, SlideMode::Idle);
  EXPECT_EQ(state.remembered.buttons, kButtonL) << "but the sample is remembered";
  // The start state has no effect, and index -1 after a back slide from 0 bears this out, so only
  // effect 0 is drawn, at 472.
  EXPECT_EQ(RunFrames(state, kButtonR), "0@472") << "from no effect only the incoming layer shows";
  EXPECT_EQ(RunFrames(state, 0, 59), "0@0");
  EXPECT_EQ(RunFrames(state, 0), "0@0");
  EXPECT_EQ(state.currentIndex, 0);
  EXPECT_EQ(RunFrames(state, kButtonL), "0@8") << "back from the first: nothing comes in";
  EXPECT_EQ(RunFrames(state, 0, 59), "0@480");
  // After backing out of effect 0 the index is -1 and the frame draws no layer.
  EXPECT_EQ(RunFrames(state, 0), "") << "frame 61: no effect";
  EXPECT_EQ(state.currentIndex, -1);

  state.currentIndex = 30;
  EXPECT_EQ(RunFrames(state, kButtonR), "30@0") << "at the last effect R does nothing";
  // No forward step is possible at 30, so pressing both buttons goes back, whereas test 85 shows
  // both buttons going forward at -1, 0 and 29.
  EXPECT_EQ(RunFrames(state, kButtonR | kButtonL), "29@-472 30@8")
      << "L and R together at 30 go back";
}

TEST(Slide, LAndRTogetherGoForwardBelowTheLastEffect) {
  for (std::int32_t index : {-1, 0, 29}) {
    SlideState state = StartSlideState(Sample(0));
    state.currentIndex = index;
    RunFrames(state, kButtonR | kButtonL);
    EXPECT_EQ(state.mode, SlideMode::Forward) << index;
  }
}

TEST(Slide, ButtonsAreLookedAtOnlyWhenIdleAndOnlyTheirWordCounts) {
  SlideState state = StartSlideState(Sample(kButtonR));
  // The start sample already held R, so a held R is no change of the word.
  EXPECT_EQ(RunFrames(state, kButtonR, 5), "") << "a trigger held at thread start does nothing";
  // The same buttons with analogue 7 and time 999 count as no change.
  EXPECT_EQ(Layers(StepSlide(state, Sample(kButtonR, 7, 999))), "") << "analogue and time alone";
  // R with Cross differs from the remembered R alone, so the word changed and a slide starts.
  EXPECT_EQ(RunFrames(state, kButtonR | kButtonCross), "0@472") << "a change while R is held steps";
  RunFrames(state, 0, 10);
  // Frames 12 to 21 of the slide: L comes and goes while not idle, so it is never seen, and 1 + 10
  // + 10 + 39 puts the next frame at 61.
  RunFrames(state, kButtonL, 10);  // pressed and released inside the slide
  RunFrames(state, 0, 39);
  EXPECT_EQ(RunFrames(state, 0), "0@0");
  EXPECT_EQ(RunFrames(state, 0), "0@0") << "never seen";
  EXPECT_EQ(state.remembered.buttons, 0u);

  // Released and pressed again inside a slide: the first idle frame sees the remembered word.
  EXPECT_EQ(RunFrames(state, kButtonR), "1@472 0@-8");
  RunFrames(state, 0, 20);
  // Frames 22 to 61, the last being the switching frame; the release and the second press both
  // fall inside the slide.
  RunFrames(state, kButtonR, 40);
  // The remembered word is still R from frame 1, so the first idle frame sees no change.
  EXPECT_EQ(RunFrames(state, kButtonR), "1@0");
  EXPECT_EQ(RunFrames(state, kButtonR, 10), "1@0");
}

}  // namespace
