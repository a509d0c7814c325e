/*
 * Drives the whole folder hider plug-in frame by frame. Each test scripts which buttons are held
 * from which frame, loads tolvaric.so on a temporary stick and reads the pictures. The tests fix
 * how the open button shows and hides the overlay, and that Start ends the plug-in only in a pass
 * that shows the overlay. They also check that an open button shared with confirm confirms only on
 * showing, and that the unload comes after the renames and the settings rewrite.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/screen_cells.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

constexpr char kIni[] = "seplugins/tolvaric/tolvaric.ini";

class FrameLoopTest : public ::testing::Test {
 protected:
  // Starts the plug-in with a settings file, or with the default one when `settings` is empty.
  void Start(const std::string& settings = "") {
    stick.MakeFolder("seplugins/tolvaric");
    stick.MakeFolder("ISO");
    if (!settings.empty()) stick.Write(kIni, settings);
    run = std::make_unique<PluginRun>(stick.path());
    // The script must be filled before Start, since the holds are registered before the module
    // loads.
    for (const auto& [frame, buttons] : script) run->Hold(frame, buttons);
    // The sink is set before loading, so the trace also holds the start-up calls.
    run->machine.trace().SetSink([this](const std::string& line) { trace.push_back(line); });
    module = &run->Load("tolvaric.so");
  }

  // The frames, from 0 to `last`, in which the overlay was drawn.
  std::vector<int> DrawnFrames(int last) {
    std::vector<int> drawn;
    // It carries on from the frame after the last one run, so a later call resumes there. The
    // overlay counts as drawn when the top-left cell shows 'T', the first letter of its banner.
    for (int frame = run->machine.Frame() + 1; frame <= last; ++frame) {
      if (CellCharacter(run->RunThrough(frame), 0, 0) == 'T') drawn.push_back(frame);
    }
    return drawn;
  }

  TempFolder stick;
  std::vector<std::pair<int, ButtonSet>> script;
  std::unique_ptr<PluginRun> run;
  host::Module* module = nullptr;
  std::vector<std::string> trace;
};

TEST_F(FrameLoopTest, TheOpenButtonShowsAndHidesTheOverlay) {
  // R is held in frame 3 and in frames 7 to 8. The second press hides the overlay in its own pass,
  // so frame 7 is not drawn.
  script = {{3, kButtonR}, {4, 0}, {7, kButtonR}, {9, 0}};
  Start();
  EXPECT_EQ(DrawnFrames(10), (std::vector<int>{3, 4, 5, 6}));
}

TEST_F(FrameLoopTest, AnOpenButtonHeldThroughStartUpActsOnlyWhenPressedAgain) {
  // R held from frame 0 to frame 4 does not open the overlay; only the new press at frame 8 does.
  script = {{0, kButtonR}, {5, 0}, {8, kButtonR}};
  Start();
  EXPECT_EQ(DrawnFrames(9), (std::vector<int>{8, 9}));
}

TEST_F(FrameLoopTest, StartDoesNothingWhileTheOverlayIsHidden) {
  script = {{2, kButtonStart}, {6, 0}};
  Start();
  EXPECT_TRUE(DrawnFrames(10).empty());
  EXPECT_TRUE(module->loaded);
}

TEST_F(FrameLoopTest, StartHeldInThePassThatShowsTheOverlayEndsThePlugInAfterOnePass) {
  script = {{3, kButtonR | kButtonStart}};
  Start();
  // Frame 3 draws the overlay once, and the plug-in is gone from frame 4.
  EXPECT_EQ(DrawnFrames(8), std::vector<int>{3});
  EXPECT_FALSE(module->loaded);
  // The pass ends with its vertical-blank wait; the unload follows when the thread resumes.
  EXPECT_EQ(module->unloadedFrame, 4);
  EXPECT_EQ(run->machine.scheduler().LiveThreadCount(), 0u);
}

TEST_F(FrameLoopTest, StartHeldInThePassThatHidesTheOverlayKeepsThePlugInRunning) {
  script = {{3, kButtonR}, {4, 0}, {6, kButtonR | kButtonStart}, {8, 0}, {10, kButtonR}};
  Start();
  // The press at frame 6 hides the overlay, so Start is ignored there, and R at frame 10 shows it
  // again.
  EXPECT_EQ(DrawnFrames(11), (std::vector<int>{3, 4, 5, 10, 11}));
  EXPECT_TRUE(module->loaded);
}

TEST_F(FrameLoopTest, AnOpenButtonThatIsStartShowsTheOverlayOnceAndEnds) {
  script = {{3, kButtonStart}};
  // Here Start is the open button, so its press both shows the overlay and ends the plug-in.
  Start("16\n10\n1234\n1\n1\n1\n1\n1\nunhidden");
  EXPECT_EQ(DrawnFrames(6), std::vector<int>{3});
  EXPECT_EQ(module->unloadedFrame, 4);
}

TEST_F(FrameLoopTest, AnOpenButtonThatAlsoConfirmsConfirmsOnlyWhenItShows) {
  script = {{3, kButtonR}, {4, 0}, {6, kButtonR}, {7, 0}};
  // Here the open and confirm buttons are the same, and the access code is 0.
  Start("9\n9\n0\n0\n0\n0\n1\n0\nunhidden");
  run->RunThrough(3);
  EXPECT_TRUE(stick.Exists("IS0")) << "the showing press confirmed 0000";
  run->RunThrough(7);
  // A confirm at frame 6 would have restored ISO.
  EXPECT_TRUE(stick.Exists("IS0")) << "the hiding press confirms nothing";
  // The code is written back as dialled, as four digits.
  EXPECT_EQ(stick.Read(kIni), "9\n9\n0000\n0\n0\n0\n1\n0\nhidden");
}

TEST_F(FrameLoopTest, StartHeldWithACorrectCodeCompletesTheRenamesAndTheRewriteFirst) {
  script = {{3, kButtonR}, {4, 0}, {6, kButtonL | kButtonStart}};
  Start("9\n10\n0\n0\n0\n0\n1\n0\nunhidden");
  // L with Start at frame 6 confirms and ends the plug-in in the same pass.
  run->RunThrough(10);
  EXPECT_TRUE(stick.Exists("IS0"));
  EXPECT_EQ(stick.Read(kIni), "9\n10\n0000\n0\n0\n0\n1\n0\nhidden");
  EXPECT_EQ(module->unloadedFrame, 7);
  // The last three trace lines show the settings file moved into place, then the self-unload call,
  // then the unload.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_NE(trace[trace.size() - 3].find("sceIoRename(\"ms0:/seplugins/tolvaric/tolvaric.tmp\""),
            std::string::npos);
  EXPECT_EQ(trace[trace.size() - 2],
            "frame 7 tolvaric.so: sceKernelSelfStopUnloadModule(1, 0) = 0");
  EXPECT_EQ(trace.back(), "frame 7 module \"Tolvaric PRX\" unloaded itself");
}

TEST_F(FrameLoopTest, AnEmptyOpenButtonNeverShowsTheOverlay) {
  // Even with every button pressed, an empty open button never shows the overlay.
  script = {{2, 0xFFFF}, {4, 0}, {6, kButtonR}};
  Start("0\n10\n1\n1\n1\n1\n1\n1\nunhidden");
  EXPECT_TRUE(DrawnFrames(8).empty());
}

}  // namespace
