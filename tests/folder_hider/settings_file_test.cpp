#include <gtest/gtest.h>

#include "settings.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

constexpr char kIni[] = "seplugins/tolvaric/tolvaric.ini";
constexpr char kTemp[] = "seplugins/tolvaric/tolvaric.tmp";
constexpr std::int32_t kDigits[4] = {0, 0, 4, 2};
const std::string kOldText = "11\n13\n42\n1\n0\n1\n0\n1\nunhidden";
const std::string kNewText = "11\n13\n0042\n1\n0\n1\n0\n1\nhidden";

Settings LoadFrom(const TempFolder& stick) {
  GuestScope scope(stick.path());
  Settings settings;
  LoadSettings(settings);
  return settings;
}

TEST(SettingsFile, WithoutAFileTheDefaultsApplyAndTheDefaultFileIsWritten) {
  TempFolder stick;
  stick.MakeFolder("seplugins/tolvaric");
  const Settings settings = LoadFrom(stick);
  EXPECT_TRUE(settings.fromDefaults);
  EXPECT_EQ(settings.openButton, kButtonR);
  EXPECT_EQ(settings.confirmButton, kButtonL);
  EXPECT_EQ(settings.accessCode, 7395);
  EXPECT_EQ(settings.hideState, HideState::Unhidden);
  EXPECT_EQ(stick.Read(kIni), "9\n10\n7395\n1\n1\n1\n1\n1\nunhidden");
  EXPECT_FALSE(stick.Exists(kTemp));
}

TEST(SettingsFile, WithoutItsFolderTheDefaultsHoldAndNothingIsCreated) {
  TempFolder stick;
  const Settings settings = LoadFrom(stick);
  EXPECT_TRUE(settings.fromDefaults);
  EXPECT_EQ(settings.accessCode, 7395);
  EXPECT_FALSE(stick.Exists("seplugins"));
}

TEST(SettingsFile, AnExistingFileIsReadAndLeftAlone) {
  TempFolder stick;
  stick.Write(kIni, kOldText);
  stick.Write(kTemp, "stale half-written text");
  const Settings settings = LoadFrom(stick);
  EXPECT_FALSE(settings.fromDefaults);
  EXPECT_EQ(settings.openButton, kButtonCircle);
  EXPECT_EQ(settings.accessCode, 42);
  EXPECT_EQ(stick.Read(kIni), kOldText);
}

TEST(SettingsFile, ACompleteNewTextLeftBehindIsRecoveredWhenTheFileIsMissing) {
  TempFolder stick;
  stick.Write(kTemp, kNewText);
  const Settings settings = LoadFrom(stick);
  EXPECT_FALSE(settings.fromDefaults);
  EXPECT_EQ(settings.accessCode, 42);
  EXPECT_EQ(settings.hideState, HideState::Hidden);
  EXPECT_EQ(stick.Read(kIni), kNewText);
  EXPECT_FALSE(stick.Exists(kTemp));
}

TEST(SettingsFile, AnIncompleteNewTextIsNotTrusted) {
  TempFolder stick;
  stick.Write(kTemp, "11\n13\n00");
  const Settings settings = LoadFrom(stick);
  EXPECT_TRUE(settings.fromDefaults);
  EXPECT_EQ(stick.Read(kIni), kDefaultSettingsText);
}

TEST(SettingsFile, ARewriteLeavesExactlyTheNewText) {
  TempFolder stick;
  stick.Write(kIni, kOldText);
  GuestScope scope(stick.path());
  Settings settings;
  LoadSettings(settings);
  SaveSettings(settings, HideState::Hidden, kDigits);
  EXPECT_EQ(stick.Read(kIni), kNewText);
  EXPECT_FALSE(stick.Exists(kTemp));
  std::filesystem::remove(stick / kIni);  // deleted by hand while the plug-in runs
  SaveSettings(settings, HideState::Hidden, kDigits);
  EXPECT_EQ(stick.Read(kIni), kNewText);
}

TEST(SettingsFile, AFirstLineCutAtTheReadLimitIsWrittenBackAsReadAndStaysStable) {
  // Line 1 is exactly 126 characters: the read takes them, and its line end is read as line 2.
  TempFolder stick;
  stick.Write(kIni, std::string(126, '9') + "\n10\n4321\n1\n0\n1\n0\n1\nunhidden");
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    const std::string before = stick.Read(kIni);
    GuestScope scope(stick.path());
    Settings settings;
    LoadSettings(settings);
    EXPECT_EQ(settings.accessCode, 10);
    const std::int32_t digits[4] = {0, 0, 1, 0};  // the code as the overlay dials it
    SaveSettings(settings, settings.hideState, digits);
    if (start > 0) {
      EXPECT_EQ(stick.Read(kIni), before) << "the rewrite changed the file";
    }
  }
  EXPECT_EQ(stick.Read(kIni).substr(0, 131), std::string(126, '9') + "\n0010");
}

// Starts on a stick that holds the old file and rewrites it with `inject`'s fault in place.
void RewriteOldFileUnder(const TempFolder& stick, const std::function<void(host::Stick&)>& inject) {
  stick.Write(kIni, kOldText);
  GuestScope scope(stick.path());
  Settings settings;
  LoadSettings(settings);
  inject(scope.machine.stick());
  SaveSettings(settings, HideState::Hidden, kDigits);
}

// Runs one rewrite of the old file under a fault; then a fresh start must find the old text or the
// new one, whole.
void ExpectOldOrNewAfter(const std::string& fault,
                         const std::function<void(host::Stick&)>& inject) {
  SCOPED_TRACE(fault);
  TempFolder stick;
  RewriteOldFileUnder(stick, inject);
  const Settings after = LoadFrom(stick);
  const std::string text = stick.Read(kIni);
  EXPECT_TRUE(text == kOldText || text == kNewText) << "found \"" << text << "\"";
  EXPECT_FALSE(after.fromDefaults);
  EXPECT_EQ(after.accessCode, 42);
}

TEST(SettingsFile, EveryFaultDuringARewriteLeavesTheOldFileOrTheNewOne) {
  for (int changes = 1; changes <= 5; ++changes) {
    ExpectOldOrNewAfter("power cut after " + std::to_string(changes) + " change(s)",
                        [changes](host::Stick& s) { s.CutPowerAfter(changes); });
  }
  for (const char* call : {"sceIoOpen", "sceIoWrite", "sceIoClose", "sceIoRemove", "sceIoRename"}) {
    ExpectOldOrNewAfter(std::string(call) + " failing",
                        [call](host::Stick& s) { s.FailCall(call, 0); });
  }
  ExpectOldOrNewAfter("write-protected", [](host::Stick& s) { s.SetWriteProtected(true); });
  ExpectOldOrNewAfter("stick pulled", [](host::Stick& s) { s.SetMissing(true); });
}

TEST(SettingsFile, AFailedWriteKeepsTheOldFileUntouched) {
  for (const char* call : {"sceIoOpen", "sceIoWrite", "sceIoClose"}) {
    SCOPED_TRACE(call);
    TempFolder stick;
    RewriteOldFileUnder(stick, [call](host::Stick& s) { s.FailCall(call, 0); });
    EXPECT_EQ(stick.Read(kIni), kOldText);
    EXPECT_FALSE(stick.Exists(kTemp));
  }
}

}  // namespace
