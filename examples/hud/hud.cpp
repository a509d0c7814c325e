// HUD: shows the held buttons on the bottom row of the screen. Select hides or shows them, and
// each change is written to ms0:/hud.txt, whose result shows on the row above. The game redraws
// its picture every frame, so the rows are printed again every frame.
#include "console/c_library.h"
#include "console/ctrl.h"
#include "console/debug_screen.h"
#include "console/display.h"
#include "console/io.h"
#include "console/kernel.h"

namespace {

// 0xAABBGGRR: red in the low byte.
constexpr std::uint32_t kYellow = 0xFF00FFFF;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr int kButtonsRow = 33;
constexpr int kStatusRow = 32;
constexpr int kColumns = 68;

struct ButtonName {
  ButtonSet mask;
  const char* name;
};
constexpr ButtonName kButtonNames[] = {
    {kButtonSelect, "Select"}, {kButtonStart, "Start"}, {kButtonUp, "Up"},
    {kButtonRight, "Right"},   {kButtonDown, "Down"},   {kButtonLeft, "Left"},
    {kButtonL, "L"},           {kButtonR, "R"},         {kButtonTriangle, "Triangle"},
    {kButtonCircle, "Circle"}, {kButtonCross, "Cross"}, {kButtonSquare, "Square"},
};

// Writes `text` over a whole row, padded with spaces.
void PrintRow(int row, std::uint32_t colour, const char* text) {
  char line[kColumns + 1];
  snprintf(line, sizeof line, "%-68s", text);
  pspDebugScreenSetXY(0, row);
  pspDebugScreenSetTextColor(colour);
  pspDebugScreenSetBackColor(kBlack);
  pspDebugScreenPrintf("%s", line);
}

void ShowButtons(ButtonSet held) {
  char text[kColumns + 1] = "HUD held:";
  for (const ButtonName& button : kButtonNames) {
    if ((held & button.mask) == 0) continue;
    const std::size_t length = strlen(text);
    snprintf(text + length, sizeof text - length, " %s", button.name);
  }
  PrintRow(kButtonsRow, kYellow, text);
}

// Records whether the HUD is shown; returns the bytes written or the console's error.
int SaveState(bool shown) {
  const SceUID file = sceIoOpen("ms0:/hud.txt", kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  if (file < 0) return file;
  const char* text = shown ? "shown\n" : "hidden\n";
  const int written = sceIoWrite(file, text, strlen(text));
  sceIoClose(file);
  return written;
}

int HudThread(SceSize /*argumentLength*/, void* /*argumentPointer*/) {
  // Each module has its own text screen: this one takes over the display and clears it once.
  pspDebugScreenInit();
  ControllerSample previous{};
  bool shown = true;
  char status[kColumns + 1] = "HUD: Select hides the buttons";
  for (;;) {
    ControllerSample current;
    sceCtrlPeekBufferPositive(&current, 1);
    if (IsNewlyPressed(current, previous, kButtonSelect)) {
      shown = !shown;
      const int result = SaveState(shown);
      if (result < 0) {
        snprintf(status, sizeof status, "HUD: hud.txt not written: 0x%08X",
                 static_cast<unsigned>(result));
      } else {
        snprintf(status, sizeof status, "HUD: hud.txt says %s", shown ? "shown" : "hidden");
      }
    }
    PrintRow(kStatusRow, kWhite, status);
    if (shown) ShowButtons(current.buttons);
    previous = current;
    sceDisplayWaitVblankStart();
  }
}

}  // namespace

// Runs once when the module is loaded: it starts the HUD's thread and returns 0 (a negative
// result would tell the loader the start failed).
CONSOLE_API int module_start(SceSize argumentLength, void* argumentPointer) {
  // Priority 48 runs after tolvaric (32) and quorrant (24) in each frame; 16 KiB of stack covers
  // the text screen's formatting.
  const SceUID thread = sceKernelCreateThread("hud", HudThread, 48, 0x4000, 0, nullptr);
  if (thread < 0) return thread;
  sceKernelStartThread(thread, argumentLength, argumentPointer);
  return 0;
}
