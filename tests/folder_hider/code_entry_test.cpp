/*
 * Tests the folder hider's code entry. EditCode turns newly pressed directions into cursor moves
 * and digit changes, and a MessageTimer counts frames. ConfirmCode acts on a new press of the
 * confirm button: it compares the four dialled digits with the access code, and on a match toggles
 * the folders and rewrites the settings file; otherwise it starts the wrong-code message.
 * ConfirmCode tests run on a temporary stick with only the ISO category enabled, so a toggle
 * renames ISO to IS0. The last test runs a whole overlay pass to fix that editing comes before
 * checking.
 */
#include <gtest/gtest.h>

#include <array>

#include "frame_loop.h"
#include "overlay.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

// Only the buttons are set; every other field of the sample stays zero.
ControllerSample Sample(ButtonSet buttons) {
  ControllerSample sample{};
  sample.buttons = buttons;
  return sample;
}

// One EditCode case. The cursor is 1-based (1 to 4), and a button acts only when it is in
// `current` but not in `previous`.
struct EditCase {
  const char* name;
  std::array<std::int32_t, 4> digits;
  std::int32_t cursor;
  ButtonSet previous;
  ButtonSet current;
  std::array<std::int32_t, 4> editedDigits;
  std::int32_t editedCursor;
};

TEST(EditCode, DirectionsMoveTheCursorAndDialTheDigitUnderIt) {
  // Right and Left wrap between 4 and 1, and Up and Down wrap between 9 and 0. Opposite directions
  // pressed together cancel. The cursor moves before the digit is dialled: in "Right and Up" the
  // cursor goes from 4 to 1 and the first digit rises from 1 to 2.
  const EditCase cases[] = {
      {"Right", {0, 0, 0, 0}, 1, 0, kButtonRight, {0, 0, 0, 0}, 2},
      {"Right wraps from 4 to 1", {0, 0, 0, 0}, 4, 0, kButtonRight, {0, 0, 0, 0}, 1},
      {"Left wraps from 1 to 4", {0, 0, 0, 0}, 1, 0, kButtonLeft, {0, 0, 0, 0}, 4},
      {"Up", {0, 5, 0, 0}, 2, 0, kButtonUp, {0, 6, 0, 0}, 2},
      {"Up on 9 gives 0", {0, 0, 9, 0}, 3, 0, kButtonUp, {0, 0, 0, 0}, 3},
      {"Down on 0 gives 9", {0, 0, 0, 0}, 4, 0, kButtonDown, {0, 0, 0, 9}, 4},
      {"Right and Left together", {1, 2, 3, 4}, 3, 0, kButtonRight | kButtonLeft, {1, 2, 3, 4}, 3},
      {"Up and Down together", {1, 2, 3, 4}, 3, 0, kButtonUp | kButtonDown, {1, 2, 3, 4}, 3},
      {"Right and Up: the new cursor's digit",
       {1, 2, 3, 4},
       4,
       0,
       kButtonRight | kButtonUp,
       {2, 2, 3, 4},
       1},
      {"Left and Down", {1, 2, 3, 4}, 2, 0, kButtonLeft | kButtonDown, {0, 2, 3, 4}, 1},
      {"held direction acts once", {1, 2, 3, 4}, 2, kButtonUp, kButtonUp, {1, 2, 3, 4}, 2},
      {"held Right, new Up",
       {1, 2, 3, 4},
       2,
       kButtonRight,
       kButtonRight | kButtonUp,
       {1, 3, 3, 4},
       2},
      {"other buttons do nothing",
       {1, 2, 3, 4},
       2,
       0,
       kButtonCross | kButtonCircle | kButtonL | kButtonR | kButtonStart,
       {1, 2, 3, 4},
       2},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    CodeEntry code;
    std::copy(c.digits.begin(), c.digits.end(), code.digits);
    code.cursor = c.cursor;
    // EditCode takes the current sample before the previous one.
    EditCode(code, Sample(c.current), Sample(c.previous));
    EXPECT_EQ((std::array<std::int32_t, 4>{code.digits[0], code.digits[1], code.digits[2],
                                           code.digits[3]}),
              c.editedDigits);
    EXPECT_EQ(code.cursor, c.editedCursor);
  }
}

// Setting frames to 0 starts the message, and each CountFrame adds one until kMessageTimerIdle.
// IsShown holds for frames 1 to 180, so 500 passes give 180 shown passes and end idle.
TEST(MessageTimer, CountsUpToTheIdleValueAndStaysThere) {
  MessageTimer timer;
  EXPECT_FALSE(IsShown(timer));
  timer.frames = 0;
  int shownPasses = 0;
  for (int pass = 0; pass < 500; ++pass) {
    CountFrame(timer);
    shownPasses += IsShown(timer);
  }
  EXPECT_EQ(shownPasses, 180) << "drawn at 1 to 180";
  EXPECT_EQ(timer.frames, kMessageTimerIdle);
}

class ConfirmCodeTest : public ::testing::Test {
 protected:
  ConfirmCodeTest() {
    stick.MakeFolder("seplugins/tolvaric");
    stick.MakeFolder("ISO");
    scope = std::make_unique<GuestScope>(stick.path());
    ApplyDefaultSettings(settings);
    for (int category = 0; category < kCategoryCount; ++category)
      settings.categoryEnabled[category] = 0;
    // Only the ISO category is enabled, so a confirmed code renames only ISO.
    settings.categoryEnabled[kIso] = 1;
  }

  void Dial(std::int32_t d0, std::int32_t d1, std::int32_t d2, std::int32_t d3) {
    code.digits[0] = d0;
    code.digits[1] = d1;
    code.digits[2] = d2;
    code.digits[3] = d3;
  }

  // By default L is newly pressed; L is the confirm button in these tests.
  void Confirm(ButtonSet previous = 0, ButtonSet current = kButtonL) {
    ConfirmCode(code, timers, settings, Sample(current), Sample(previous));
  }

  TempFolder stick;
  std::unique_ptr<GuestScope> scope;
  Settings settings;
  CodeEntry code;
  MessageTimers timers;
};

TEST_F(ConfirmCodeTest, AWrongCodeShowsItsMessageAndKeepsTheDigits) {
  // 7394 differs from the default access code 7395 only in its last digit.
  Dial(7, 3, 9, 4);
  code.cursor = 3;
  Confirm();
  EXPECT_EQ(timers.wrongCode.frames, 0);
  EXPECT_EQ(code.digits[3], 4);
  EXPECT_EQ(code.cursor, 3);
  EXPECT_TRUE(stick.Exists("ISO"));
  EXPECT_EQ(settings.hideState, HideState::Unhidden);
}

TEST_F(ConfirmCodeTest, WhileTheSettingsAreUnknownNoCodeIsAccepted) {
  // While settings.unknown is set, even a matching code (here 7395 or 0) is treated as wrong:
  // nothing is renamed, no settings file is written, and only the wrong-code timer starts.
  settings.unknown = true;
  for (const std::int32_t accessCode : {7395, 0}) {
    SCOPED_TRACE(accessCode);
    settings.accessCode = accessCode;
    // 7395 splits into 7, 3, 9, 5, and 0 into four zeros.
    Dial(accessCode / 1000, accessCode / 100 % 10, accessCode / 10 % 10, accessCode % 10);
    Confirm();
    EXPECT_EQ(timers.wrongCode.frames, 0);
    EXPECT_EQ(timers.unhidden.frames, kMessageTimerIdle);
    EXPECT_EQ(timers.hidden.frames, kMessageTimerIdle);
    EXPECT_TRUE(stick.Exists("ISO"));
    EXPECT_FALSE(stick.Exists("seplugins/tolvaric/tolvaric.ini"));
  }
}

TEST_F(ConfirmCodeTest, NothingHappensUnlessTheConfirmButtonIsNewlyPressed) {
  Dial(7, 3, 9, 5);
  // L held over from the previous sample, and then R newly pressed, are neither of them a new
  // press of the confirm button. So no timer starts and the digits stay.
  Confirm(kButtonL, kButtonL);
  Confirm(0, kButtonR);
  EXPECT_EQ(timers.wrongCode.frames, kMessageTimerIdle);
  EXPECT_EQ(timers.hidden.frames, kMessageTimerIdle);
  EXPECT_EQ(code.digits[0], 7);
}

TEST_F(ConfirmCodeTest, ACorrectCodeTogglesTheFoldersThenClearsTheDigits) {
  Dial(7, 3, 9, 5);
  code.cursor = 2;
  timers.wrongCode.frames = 50;
  Confirm();
  EXPECT_TRUE(stick.Exists("IS0"));
  // The settings file records the code as dialled, with the new state "hidden" after it.
  EXPECT_EQ(stick.Read("seplugins/tolvaric/tolvaric.ini"), "9\n10\n7395\n0\n0\n0\n1\n0\nhidden");
  EXPECT_EQ(timers.hidden.frames, 0);
  EXPECT_EQ(timers.wrongCode.frames, 50) << "the other timers are left alone";
  // On a match the digits are cleared to zero while the cursor is kept.
  EXPECT_EQ(code.digits[0] + code.digits[1] + code.digits[2] + code.digits[3], 0);
  EXPECT_EQ(code.cursor, 2);
  // The same code again toggles back, restoring ISO and starting the unhidden timer.
  Dial(7, 3, 9, 5);
  Confirm();
  EXPECT_TRUE(stick.Exists("ISO"));
  EXPECT_EQ(timers.unhidden.frames, 0);
}

TEST_F(ConfirmCodeTest, AnAccessCodeBelowAThousandIsDialledWithLeadingZeros) {
  settings.accessCode = 42;
  Dial(0, 0, 4, 2);
  Confirm();
  EXPECT_EQ(timers.hidden.frames, 0);
  // Characters 5 to 9 of the file are the code line, written as four digits.
  EXPECT_EQ(stick.Read("seplugins/tolvaric/tolvaric.ini").substr(5, 5), "0042\n");
}

TEST_F(ConfirmCodeTest, CodesOutsideFourDigitsNeverMatch) {
  // 99999 would match 9999 if only its last four digits counted. None of these codes can be
  // dialled.
  for (std::int32_t accessCode : {-1, 10000, 99999}) {
    settings.accessCode = accessCode;
    for (std::int32_t d0 : {0, 9}) {
      Dial(d0, 9, 9, 9);
      Confirm();
      EXPECT_EQ(timers.hidden.frames, kMessageTimerIdle) << accessCode;
    }
  }
}

TEST_F(ConfirmCodeTest, ADirectionAndTheConfirmButtonInOnePassCompareTheEditedDigits) {
  LoopState loop;
  loop.code.cursor = 4;
  const std::int32_t dialled[4] = {7, 3, 9, 4};
  std::copy(std::begin(dialled), std::end(dialled), loop.code.digits);
  loop.previous = Sample(0);
  loop.current = Sample(kButtonUp | kButtonL);
  // In one pass, Up on the units digit turns 7394 into 7395 before ConfirmCode compares it, so the
  // code matches.
  RunOverlayPass(loop, settings);
  EXPECT_EQ(loop.timers.hidden.frames, 0) << "7394 became 7395 before the check";
  EXPECT_EQ(loop.timers.wrongCode.frames, kMessageTimerIdle);
}

}  // namespace
