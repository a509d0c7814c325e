/*
 * Draws the code-entry overlay and handles its input. EditCode moves a cursor across four digits,
 * and ConfirmCode compares the dialled number with the stored code and toggles the folders on a
 * match. Each message timer is restarted at 0, counted up once per frame by CountFrame, and its
 * message is drawn while IsShown holds. A failed check restarts the wrong-code timer instead.
 */
#include "overlay.h"

#include "console/debug_screen.h"
#include "folders.h"

namespace {

void PrintAt(int column, int row, std::uint32_t background, const char* text) {
  pspDebugScreenSetXY(column, row);
  pspDebugScreenSetBackColor(background);
  pspDebugScreenPrintf("%s", text);
}

void PrintDigitAt(int column, std::uint32_t background, std::int32_t digit) {
  pspDebugScreenSetXY(column, 1);
  pspDebugScreenSetBackColor(background);
  pspDebugScreenPrintf("%d", digit);
}

std::int32_t Wrapped(std::int32_t digit) {
  // A digit moves at most one step per frame, so it can only leave the range as -1 or 10.
  if (digit == -1) return 9;
  if (digit == 10) return 0;
  return digit;
}

}  // namespace

void CountFrame(MessageTimer& timer) {
  // Set to 0, a timer shows its message for the counts 0 to 180, then stays at 181.
  if (timer.frames < kMessageTimerIdle) ++timer.frames;
}

void CountFrame(MessageTimers& timers) {
  CountFrame(timers.hidden);
  CountFrame(timers.unhidden);
  CountFrame(timers.wrongCode);
}

bool IsShown(const MessageTimer& timer) { return timer.frames < kMessageTimerIdle; }

void DrawOverlay(const CodeEntry& code, const MessageTimers& timers) {
  PrintAt(0, 0, kColourBlack, "Tolvaric PRX v2 by Brannek");
  // The trailing spaces reach past the longest message, clearing whatever was drawn there before.
  PrintAt(0, 1, kColourBlack, "Code:                     ");
  for (int place = 0; place < 4; ++place) {
    // A cursor of 1 to 4 highlights the digit at column 6 to 9.
    const std::uint32_t background = code.cursor == place + 1 ? kColourCursor : kColourBlack;
    PrintDigitAt(6 + place, background, code.digits[place]);
  }
  // The messages share column 12 and are drawn shortest first, so a later one fully covers an
  // earlier one.
  if (IsShown(timers.hidden)) PrintAt(12, 1, kColourHidden, "Hidden !");
  if (IsShown(timers.unhidden)) PrintAt(12, 1, kColourRed, "Unhidden !");
  if (IsShown(timers.wrongCode)) PrintAt(12, 1, kColourRed, "Wrong Code !");
}

void EditCode(CodeEntry& code, const ControllerSample& current, const ControllerSample& previous) {
  if (IsNewlyPressed(current, previous, kButtonRight)) ++code.cursor;
  if (IsNewlyPressed(current, previous, kButtonLeft)) --code.cursor;
  // Moving left from 1 gives 0, which wraps to 4; moving right from 4 wraps to 1.
  if (code.cursor < 1) code.cursor = 4;
  if (code.cursor > 4) code.cursor = 1;
  if (IsNewlyPressed(current, previous, kButtonUp)) ++code.digits[code.cursor - 1];
  if (IsNewlyPressed(current, previous, kButtonDown)) --code.digits[code.cursor - 1];
  for (std::int32_t& digit : code.digits) digit = Wrapped(digit);
}

void ConfirmCode(CodeEntry& code, MessageTimers& timers, Settings& settings,
                 const ControllerSample& current, const ControllerSample& previous) {
  if (!IsNewlyPressed(current, previous, settings.confirmButton)) return;
  const std::int32_t dialled =
      code.digits[0] * 1000 + code.digits[1] * 100 + code.digits[2] * 10 + code.digits[3];
  // While the file could not be read, the code it holds is not known, so none can match it.
  if (settings.unknown || dialled != settings.accessCode) {
    // Restarting the timer shows "Wrong Code !" again for its full time.
    timers.wrongCode.frames = 0;
    return;
  }
  // The settings rewrite inside takes the dialled digits, so they are cleared only afterwards.
  const HideState newState = ToggleFolders(settings, code.digits);
  for (std::int32_t& digit : code.digits) digit = 0;
  if (newState == HideState::Hidden) {
    timers.hidden.frames = 0;
  } else {
    timers.unhidden.frames = 0;
  }
}
