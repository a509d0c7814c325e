/*
 * Records the words of every command list the graphics engine finishes while quorrant.so runs, and
 * compares them with the expected lists. The constructor installs the observer before any test
 * loads the module, so even frame 0's list is kept, tagged with the frame that was current when it
 * finished. ListOf runs the machine through a frame and returns the first list recorded for it.
 * ExpectLayer checks one 22-word layer, including the addresses it derives from where the list
 * lies in guest memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/plugin_run.h"

namespace {

using Words = std::vector<std::uint32_t>;

// Runs the screen-effects module and keeps the words of every list the engine finishes.
class FrameListTest : public ::testing::Test {
 protected:
  FrameListTest() {
    // When a list finishes, the observer copies its bytes out as 32-bit words. A range the memory
    // cannot translate fails inside the callback.
    run.machine.engine().SetListObserver([this](std::uint32_t start, std::uint32_t end) {
      const auto* bytes = run.machine.memory().Translate(start, end - start);
      ASSERT_NE(bytes, nullptr);
      Words words((end - start) / 4);
      std::memcpy(words.data(), bytes, end - start);
      lists.push_back({run.machine.Frame(), start, words});
    });
  }

  struct RecordedList {
    int frame;
    std::uint32_t start;
    Words words;
  };

  // The list of one frame.
  RecordedList ListOf(int frame) {
    // If no list carries that frame, the test fails and gets an empty record.
    run.RunThrough(frame);
    for (const RecordedList& list : lists) {
      if (list.frame == frame) return list;
    }
    ADD_FAILURE() << "no list in frame " << frame;
    return {};
  }

  PluginRun run;
  std::vector<RecordedList> lists;
};

// Two words end every recorded list.
constexpr std::uint32_t kEnd[] = {0x0F000000, 0x0C000000};

// The 22 words of one layer, with the vertices read from inside the list.
void ExpectLayer(const std::uint32_t* words, std::uint32_t listStart, std::size_t at,
                 std::uint32_t operation, std::uint32_t colour, std::int16_t x) {
  SCOPED_TRACE("layer at word " + std::to_string(at));
  const std::uint32_t* w = words + at;
  // The vertex block starts four words into the layer. Each of its two vertices is a colour word
  // plus three 16-bit coordinates padded to 12 bytes, so the layer goes on 24 bytes later. For a
  // layer at word 22, vertices is start + 104 and after is start + 128.
  const std::uint32_t vertices = listStart + static_cast<std::uint32_t>(at + 4) * 4;
  const std::uint32_t after = vertices + 24;
  EXPECT_EQ(w[0], 0x28000001u) << "logic operation on";
  EXPECT_EQ(w[1], 0xE6000000u | operation);
  // Bits 24 to 27 of the target address go into the BASE word's bits 16 to 19, and the low 24 bits
  // go into the JUMP.
  EXPECT_EQ(w[2], 0x10000000u | ((after >> 8) & 0x0F0000)) << "BASE over the vertex block";
  EXPECT_EQ(w[3], 0x08000000u | (after & 0xFFFFFF)) << "JUMP over the vertex block";
  std::int16_t position[6];
  EXPECT_EQ(w[4], colour);
  // Three int16 values are copied from words 5 and 6, so the upper half of word 6 is not checked.
  std::memcpy(position, &w[5], 6);
  EXPECT_EQ(position[0], x);
  EXPECT_EQ(position[1], 0);
  EXPECT_EQ(position[2], 0);
  EXPECT_EQ(w[7], colour);
  std::memcpy(position + 3, &w[8], 6);
  EXPECT_EQ(position[3], x + 480);
  EXPECT_EQ(position[4], 272);
  EXPECT_EQ(position[5], 0);
  const std::uint32_t rest[] = {
      0x1E000000,  // texture off
      0x21000001,  // blending on
      0x23000000,  // depth test off
      0xDF000032,  // add, source alpha, one minus source alpha
      0xE0000000,
      0xE1000000,
      0x1280011C,  // vertex type
      0x10000000 | ((vertices >> 8) & 0x0F0000),
      0x01000000 | (vertices & 0xFFFFFF),
      0x04060002,  // two sprite vertices
      0x1E000001,  // texture on
      0x28000000,  // logic operation off
  };
  for (std::size_t i = 0; i < std::size(rest); ++i)
    EXPECT_EQ(w[10 + i], rest[i]) << "word " << 10 + i;
}

TEST_F(FrameListTest, TheFirstListHoldsTheDefaultsAndTheEnd) {
  run.Load("quorrant.so");
  EXPECT_EQ(ListOf(0).words,
            (Words{0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3, 0x36001010, 0x53000007,
                   0x5B3F8000, 0x483F8000, 0x493F8000, kEnd[0], kEnd[1]}));
  EXPECT_EQ(ListOf(1).words, (Words{kEnd[0], kEnd[1]})) << "later lists carry no defaults";
  EXPECT_TRUE(run.machine.engine().faults().empty());
}

TEST_F(FrameListTest, SlidingAndIdleFramesCarryTheirLayers) {
  // These holds are set before Load so that they apply from the module's first frame.
  run.Hold(2, kButtonR);
  run.Hold(70, kButtonR | kButtonTriangle);
  run.Load("quorrant.so");
  const RecordedList idleList = ListOf(65);  // effect 0 in place
  const Words& idle = idleList.words;
  // A list with one layer is 88 bytes plus the 8-byte end.
  ASSERT_EQ(idle.size() * 4, 88u + 8u);
  ExpectLayer(idle.data(), idleList.start, 0, 10, 0xFFFFFFFF, 0);
  EXPECT_EQ(idle[22], kEnd[0]);
  EXPECT_EQ(idle[23], kEnd[1]);

  const RecordedList slidingList = ListOf(70);  // frame 1 of the slide from effect 0 to 1
  const Words& sliding = slidingList.words;
  ASSERT_EQ(sliding.size() * 4, 88u + 88u + 8u);
  // The incoming layer sits 8 columns in from the right, at 480 - 8, and the outgoing one has
  // moved 8 columns left, to -8.
  ExpectLayer(sliding.data(), slidingList.start, 0, 9, 0xFFFF00FF, 472);
  ExpectLayer(sliding.data(), slidingList.start, 22, 10, 0xFFFFFFFF, -8);
  EXPECT_EQ(sliding[44], kEnd[0]);
}

}  // namespace
