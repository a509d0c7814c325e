/*
 * Checks what the folder hider draws: a 26-cell banner row, and a code row whose cursor digit sits
 * on blue. Both rows are drawn before the pass edits or confirms, so the picture trails the input
 * by one frame. Confirm results appear as messages after the digits, each for 180 frames counted
 * from its press. A wrong code in red covers a later hidden message, and unhidden covers hidden.
 * The fixture writes the settings file, registers a script of press-and-release pairs and loads
 * the plug-in.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/screen_cells.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

// Colours are packed with red in the low byte and blue in the high one.
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kDarkGreen = 0x8000;
constexpr std::uint32_t kRed = 0xFF;
constexpr char kDefault[] = "9\n10\n7395\n1\n1\n1\n1\n1\nunhidden";

// Code rows are 26 cells: "Code:", a blank, the digits, two blanks and the message area.
std::string CodeRow(const host::Picture& picture) { return RowText(picture, 1, 0, 26); }

class OverlayScreenTest : public ::testing::Test {
 protected:
  void Start(const std::string& settings = kDefault) {
    stick.Write("seplugins/tolvaric/tolvaric.ini", settings);
    run = std::make_unique<PluginRun>(stick.path());
    for (const auto& [frame, buttons] : script) run->Hold(frame, buttons);
    run->Load("tolvaric.so");
  }

  // Presses `buttons` in `frame` and releases them in the next.
  void Press(int frame, ButtonSet buttons) {
    script.emplace_back(frame, buttons);
    script.emplace_back(frame + 1, 0);
  }

  // Dials a code from 0000 with the cursor on the thousands digit, from `frame` on, two frames
  // a press; returns the first free frame.
  int Dial(int frame, const int (&digits)[4]) {
    for (int place = 0; place < 4; ++place) {
      // Example: {7, 3, 9, 5} takes 24 Up presses and four Right presses, which is 56 frames, so
      // from frame 4 it returns 60. The fourth Right wraps the cursor back to the thousands digit.
      for (int step = 0; step < digits[place]; ++step, frame += 2) Press(frame, kButtonUp);
      Press(frame, kButtonRight);
      frame += 2;
    }
    return frame;
  }

  TempFolder stick;
  std::vector<std::pair<int, ButtonSet>> script;
  std::unique_ptr<PluginRun> run;
};

TEST_F(OverlayScreenTest, TheBannerAndTheCodeRowWithTheCursorDigitOnBlue) {
  Press(2, kButtonR);
  Press(4, kButtonRight);
  Start();
  for (int frame : {2, 4, 5}) {
    const host::Picture picture = run->RunThrough(frame);
    SCOPED_TRACE(frame);
    EXPECT_EQ(RowText(picture, 0, 0, 26), "Tolvaric PRX v2 by Brannek");
    EXPECT_EQ(CodeRow(picture), "Code: 0000                ");
    // Column 6 holds the thousands digit, since "Code: " fills columns 0 to 5. The Right press at
    // frame 4 shows at frame 5 as column 7.
    const int cursorColumn = frame == 5 ? 7 : 6;  // the move shows from the next pass on
    for (int column = 0; column < 26; ++column) {
      EXPECT_EQ(CellBackground(picture, column, 0), kBlack) << column;
      EXPECT_EQ(CellBackground(picture, column, 1), column == cursorColumn ? kBlue : kBlack)
          << column;
    }
    // Points just right of the 26 cells and below the two rows keep the grey underneath.
    EXPECT_EQ(picture.At(26 * 7 + 1, 9), PluginRun::kForegroundGrey) << "nothing right of the row";
    EXPECT_EQ(picture.At(0, 16), PluginRun::kForegroundGrey) << "nothing below the rows";
  }
}

TEST_F(OverlayScreenTest, TheDrawnDigitsAreOnePassBehindTheEdit) {
  Press(2, kButtonR);
  Press(4, kButtonUp);
  Press(6, kButtonDown);
  Press(8, kButtonDown);
  Start();
  // Each edit shows one frame later: Up at frame 4 gives 1000 at frame 5, and Down at frame 6
  // gives 0000 at frame 7. Down at frame 8 wraps to 9000 at frame 9.
  EXPECT_EQ(RowText(run->RunThrough(4), 1, 6, 4), "0000");
  EXPECT_EQ(RowText(run->RunThrough(5), 1, 6, 4), "1000");
  EXPECT_EQ(RowText(run->RunThrough(6), 1, 6, 4), "1000");
  EXPECT_EQ(RowText(run->RunThrough(7), 1, 6, 4), "0000");
  EXPECT_EQ(RowText(run->RunThrough(9), 1, 6, 4), "9000");
}

TEST_F(OverlayScreenTest, AWrongCodeShowsOnRedForItsHundredAndEightyFrames) {
  Press(2, kButtonR);
  Press(10, kButtonL);
  Start();
  // At frame 10 the row is drawn before L is checked. The message follows at frame 11 over columns
  // 12 to 23 and lasts up to frame 190, 180 frames after the press.
  EXPECT_EQ(CodeRow(run->RunThrough(10)), "Code: 0000                ") << "drawn before the check";
  const host::Picture picture = run->RunThrough(11);
  EXPECT_EQ(CodeRow(picture), "Code: 0000  Wrong Code !  ");
  for (int column = 12; column < 24; ++column) EXPECT_EQ(CellBackground(picture, column, 1), kRed);
  EXPECT_EQ(CellBackground(picture, 24, 1), kBlack);
  EXPECT_EQ(CodeRow(run->RunThrough(190)), "Code: 0000  Wrong Code !  ");
  EXPECT_EQ(CodeRow(run->RunThrough(191)), "Code: 0000                ");
}

TEST_F(OverlayScreenTest, ACorrectCodeHidesShowsHiddenOnGreenAndClearsTheDigits) {
  Press(2, kButtonR);
  const int confirm = Dial(4, {7, 3, 9, 5});
  Press(confirm, kButtonL);
  script.emplace_back(confirm + 2, kButtonLeft);  // cursor from the thousands digit to the units
  script.emplace_back(confirm + 3, 0);
  Start();
  EXPECT_EQ(RowText(run->RunThrough(confirm), 1, 6, 4), "7395");
  // The digits are cleared in the confirming pass, so the next frame draws 0000, with "Hidden !"
  // on dark green over columns 12 to 19.
  const host::Picture picture = run->RunThrough(confirm + 1);
  EXPECT_EQ(CodeRow(picture), "Code: 0000  Hidden !      ");
  for (int column = 12; column < 20; ++column)
    EXPECT_EQ(CellBackground(picture, column, 1), kDarkGreen);
  EXPECT_EQ(CellBackground(picture, 6, 1), kBlue) << "the cursor stays where it was";
  // Left from the thousands digit wraps the cursor to the units, in column 9.
  EXPECT_EQ(CellBackground(run->RunThrough(confirm + 3), 9, 1), kBlue);
  EXPECT_EQ(stick.Read("seplugins/tolvaric/tolvaric.ini"), "9\n10\n7395\n1\n1\n1\n1\n1\nhidden");
}

TEST_F(OverlayScreenTest, WrongCodeCoversHiddenUntilItsOwnTimeRunsOut) {
  Press(2, kButtonR);
  Press(4, kButtonL);  // wrong: 0000
  const int confirm = Dial(6, {7, 3, 9, 5});
  Press(confirm, kButtonL);
  Start();
  // The wrong code pressed at frame 4 still shows after the correct code, up to frame 184. The
  // hidden message is seen only from frame 185, until 180 frames after its own press.
  EXPECT_EQ(CodeRow(run->RunThrough(confirm + 1)), "Code: 0000  Wrong Code !  ");
  EXPECT_EQ(CodeRow(run->RunThrough(4 + 180)), "Code: 0000  Wrong Code !  ");
  const host::Picture picture = run->RunThrough(4 + 181);
  EXPECT_EQ(CodeRow(picture), "Code: 0000  Hidden !      ");
  // Column 20 was under the wrong-code message and is wiped, not left over.
  EXPECT_EQ(CellBackground(picture, 20, 1), kBlack) << "no trace of the longer message";
  EXPECT_EQ(CodeRow(run->RunThrough(confirm + 180)), "Code: 0000  Hidden !      ");
  EXPECT_EQ(CodeRow(run->RunThrough(confirm + 181)), "Code: 0000                ");
}

TEST_F(OverlayScreenTest, UnhiddenCoversHidden) {
  Press(2, kButtonR);
  Press(4, kButtonL);  // code 0: hides
  Press(6, kButtonL);  // and restores
  // The access code is 0 with every category off, so the two L presses hide and restore without
  // moving a folder.
  Start("9\n10\n0\n0\n0\n0\n0\n0\nunhidden");
  const host::Picture picture = run->RunThrough(7);
  EXPECT_EQ(CodeRow(picture), "Code: 0000  Unhidden !    ");
  // Frame 7 has both timers running, and the row shows "Unhidden !" in red over columns 12 to 21.
  for (int column = 12; column < 22; ++column) EXPECT_EQ(CellBackground(picture, column, 1), kRed);
}

TEST_F(OverlayScreenTest, AMessageKeepsCountingWhileTheOverlayIsHidden) {
  Press(2, kButtonR);
  Press(4, kButtonL);    // wrong code in frame 4: shown up to frame 184
  Press(6, kButtonR);    // hide
  Press(100, kButtonR);  // show again within the 180 frames
  Press(150, kButtonR);  // hide
  Press(200, kButtonR);  // show again after them
  Start();
  // The message timer runs on while the overlay is hidden: at frame 100 the message is still
  // shown, and by frame 200 it has run out, having ended at frame 184.
  EXPECT_NE(CellCharacter(run->RunThrough(50), 0, 0), 'T');
  EXPECT_EQ(CodeRow(run->RunThrough(100)), "Code: 0000  Wrong Code !  ");
  EXPECT_EQ(CodeRow(run->RunThrough(200)), "Code: 0000                ");
}

}  // namespace
