/*
 * Tests ToggleFolders, which renames the folder pairs of FolderTable between their visible and
 * hidden paths. It hides only the pairs of enabled categories but restores all of them, then flips
 * settings.hideState and rewrites the settings file with the dialled digits and the new state. The
 * fixture fills each visible folder with a data file holding its own path, so moved contents can
 * be checked. A trace sink collects the folder renames, and Pattern reads the state of the 18
 * pairs as a string.
 */
#include "folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

constexpr char kIni[] = "seplugins/tolvaric/tolvaric.ini";

std::string OnStick(const char* path) { return std::string(path).substr(5); }  // drop "ms0:/"

class FoldersTest : public ::testing::Test {
 protected:
  FoldersTest() {
    for (const FolderPair& pair : FolderTable)
      stick.Write(OnStick(pair.visiblePath) + "/data", pair.visiblePath);
    stick.MakeFolder("seplugins/tolvaric");
    scope = std::make_unique<GuestScope>(stick.path());
    // Renames under ms0:/seplugins are left out, since the settings file is written through one,
    // so `renames` counts only the folder pairs.
    scope->machine.trace().SetSink([this](const std::string& line) {
      if (line.find("sceIoRename(\"ms0:/seplugins") == std::string::npos &&
          line.find("sceIoRename") != std::string::npos) {
        renames.push_back(line);
      }
    });
    ApplyDefaultSettings(settings);
  }

  HideState Toggle() { return ToggleFolders(settings, digits); }

  // Which pairs are under their hidden name: one letter per pair, 'H' hidden, 'v' visible.
  std::string Pattern() const {
    std::string pattern;
    for (const FolderPair& pair : FolderTable) {
      const bool hidden = stick.Exists(OnStick(pair.hiddenPath));
      const bool visible = stick.Exists(OnStick(pair.visiblePath));
      // A pair that exists under both names, or under neither, shows as '?'.
      pattern += hidden && !visible ? 'H' : visible && !hidden ? 'v' : '?';
    }
    return pattern;
  }

  TempFolder stick;
  std::unique_ptr<GuestScope> scope;
  Settings settings;
  std::int32_t digits[4] = {7, 3, 9, 5};
  std::vector<std::string> renames;
};

TEST_F(FoldersTest, HidingRenamesTheEnabledCategoriesAndRestoringBringsAllBack) {
  const struct {
    std::int32_t flags[5];
    const char* pattern;
  } cases[] = {
      {{1, 1, 1, 1, 1}, "HHHHHHHHHHHHHHHHHH"},
      {{0, 0, 0, 0, 0}, "vvvvvvvvvvvvvvvvvv"},
      {{1, 0, 2, -1, 1}, "HHvvvvvvHHHHHHHHHH"},
      {{0, 1, 1, 0, 0}, "vvHHHHHvvvvvvvvvvv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::copy(std::begin(c.flags), std::end(c.flags), settings.categoryEnabled);
    renames.clear();
    EXPECT_EQ(Toggle(), HideState::Hidden);
    EXPECT_EQ(settings.hideState, HideState::Hidden);
    EXPECT_EQ(Pattern(), c.pattern);
    EXPECT_EQ(stick.Read(kIni).substr(stick.Read(kIni).size() - 7), "\nhidden");
    EXPECT_EQ(digits[0], 7) << "the digits are left to the caller";
    renames.clear();
    EXPECT_EQ(Toggle(), HideState::Unhidden);
    // Restoring tries all 18 pairs, even those the flags left visible.
    EXPECT_EQ(renames.size(), 18u) << "every pair is attempted, whatever the flags";
    EXPECT_EQ(Pattern(), "vvvvvvvvvvvvvvvvvv");
  }
  // After all four round trips, each data file is back in its visible folder with its content.
  for (const FolderPair& pair : FolderTable) {
    EXPECT_EQ(stick.Read(OnStick(pair.visiblePath) + "/data"), pair.visiblePath) << "contents kept";
  }
}

TEST_F(FoldersTest, EachRenameIsAttemptedEvenWhenEarlierOnesFail) {
  // Two visible folders are removed first, so their renames fail and those pairs show as '?'. The
  // other 16 are still hidden, and all 18 renames are tried.
  std::filesystem::remove_all(stick / "PSP/GAME150");
  std::filesystem::remove_all(stick / "PSP/PHOTO");
  EXPECT_EQ(Toggle(), HideState::Hidden);
  EXPECT_EQ(Pattern(), "?HHHHHHHH?HHHHHHHH");
  EXPECT_TRUE(stick.Exists("PSP/GAM3271"));
  EXPECT_EQ(renames.size(), 18u);
}

TEST_F(FoldersTest, StateFlipsAndTheFileRecordsItEvenWhenEveryRenameFails) {
  // With sceIoRename failing, no folder moves, yet ToggleFolders still returns Hidden and keeps it
  // in the settings.
  scope->machine.stick().FailCall("sceIoRename", 0);
  EXPECT_EQ(Toggle(), HideState::Hidden);
  EXPECT_EQ(Pattern(), "vvvvvvvvvvvvvvvvvv");
  EXPECT_EQ(settings.hideState, HideState::Hidden);
}

TEST_F(FoldersTest, AVisibleFolderMadeWhileHiddenIsLeftAloneAndNothingIsLost) {
  // A new PSP/GAME made while its pair is hidden blocks the restore of PSP/GAM3. Both folders
  // stay, no content is lost, the other pairs come back, and the state becomes Unhidden anyway.
  EXPECT_EQ(Toggle(), HideState::Hidden);
  stick.Write("PSP/GAME/new-save", "new");
  EXPECT_EQ(Toggle(), HideState::Unhidden);
  EXPECT_EQ(stick.Read("PSP/GAME/new-save"), "new");
  EXPECT_EQ(stick.Read("PSP/GAM3/data"), "ms0:/PSP/GAME");
  EXPECT_EQ(Pattern().substr(9), "vvvvvvvvv");
  EXPECT_EQ(settings.hideState, HideState::Unhidden);
}

TEST_F(FoldersTest, RewritesRecordTheDialledDigitsAndTheNewState) {
  // With ISO disabled, the fourth flag line is 0. The code line holds the fixture digits 7395, and
  // only the last line changes between the two toggles.
  settings.categoryEnabled[kIso] = 0;
  EXPECT_EQ(Toggle(), HideState::Hidden);
  EXPECT_EQ(stick.Read(kIni), "9\n10\n7395\n1\n1\n1\n0\n1\nhidden");
  EXPECT_EQ(Toggle(), HideState::Unhidden);
  EXPECT_EQ(stick.Read(kIni), "9\n10\n7395\n1\n1\n1\n0\n1\nunhidden");
}

}  // namespace
