/*
 * Tests how LoadSettings and SaveSettings treat the settings file and its .tmp twin on a simulated
 * stick. Each test makes a TempFolder as the stick and opens a GuestScope on its path so the
 * settings calls reach it, then checks the Settings fields and the files left behind. A missing
 * file gives defaults, and the default file is written only where its folder exists. A complete
 * text left in the .tmp is recovered, and a file that a fault keeps unread sets `unknown` and
 * stays untouched until a later load. Rewrites under power cuts and failing calls must leave the
 * old text or the new one, whole.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "console/errors.h"
#include "settings.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

constexpr char kIni[] = "seplugins/tolvaric/tolvaric.ini";
constexpr char kTemp[] = "seplugins/tolvaric/tolvaric.tmp";
// Saving kOldText with Hidden and these digits gives kNewText: the code line becomes "0042", the
// state line "hidden", and every other line stays.
constexpr std::int32_t kDigits[4] = {0, 0, 4, 2};
const std::string kOldText = "11\n13\n42\n1\n0\n1\n0\n1\nunhidden";
const std::string kNewText = "11\n13\n0042\n1\n0\n1\n0\n1\nhidden";

// The scope ends on return, so each call is a fresh start on whatever the stick holds.
Settings LoadFrom(const TempFolder& stick) {
  GuestScope scope(stick.path());
  Settings settings;
  LoadSettings(settings);
  return settings;
}

// The default file is only written because its folder exists; the next test shows that nothing is
// created without it.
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

// A half-written .tmp beside an existing .ini does not replace it; the .ini is read and kept byte
// for byte.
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

// With no .ini, a .tmp ending in a state line becomes the .ini and is removed.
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

// "11\n13\n00" has no state line at its end, so it is not taken: defaults apply and the default
// text is written instead.
TEST(SettingsFile, AnIncompleteNewTextIsNotTrusted) {
  TempFolder stick;
  stick.Write(kTemp, "11\n13\n00");
  const Settings settings = LoadFrom(stick);
  EXPECT_TRUE(settings.fromDefaults);
  EXPECT_EQ(stick.Read(kIni), kDefaultSettingsText);
}

// The second save finds no .ini and must still leave the whole new text, not fail for want of an
// old file.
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
    // Only the first round may change the file; each later round loads what the one before wrote
    // and must write it back identically.
    if (start > 0) {
      EXPECT_EQ(stick.Read(kIni), before) << "the rewrite changed the file";
    }
  }
  // 131 characters are the 126 nines, one line end and the code line "0010", written with the
  // leading zeros of the dialled digits.
  EXPECT_EQ(stick.Read(kIni).substr(0, 131), std::string(126, '9') + "\n0010");
}

// A fault that keeps a settings file that is there from being read, and the step that ends it.
struct ReadFault {
  const char* name;
  // Applied after the GuestScope opens and before the first LoadSettings.
  std::function<void(GuestScope&)> inject;
  // Lifts the fault so the following load on the same Settings can read the file.
  std::function<void(GuestScope&, const TempFolder&)> end;
};

const host::Module kHolder;  // another module, holding descriptors

std::vector<ReadFault> ReadFaults() {
  auto fail = [](const char* call, int occurrence) {
    return
        [call, occurrence](GuestScope& scope) { scope.machine.stick().FailCall(call, occurrence); };
  };
  auto passes = [](GuestScope&, const TempFolder&) {};  // the failing call has had its turn
  return {
      {"the first open fails", fail("sceIoOpen", 1), passes},
      {"the first read fails", fail("sceIoRead", 1), passes},
      {"the read that finds the end fails", fail("sceIoRead", 2), passes},
      {"another module holds every descriptor",
       [](GuestScope& scope) {
         // Fills the descriptor table with opens of the "held" file the test writes, so the
         // settings file can no longer be opened.
         EXPECT_EQ(HoldEveryDescriptor(scope.machine.stick(), kHolder, "ms0:/held"),
                   kErrorTooManyFiles);
       },
       [](GuestScope& scope, const TempFolder&) { scope.machine.stick().CloseFilesOf(&kHolder); }},
      {"no stick is inserted", [](GuestScope& scope) { scope.machine.InsertStick({}); },
       [](GuestScope& scope, const TempFolder& stick) { scope.machine.InsertStick(stick.path()); }},
  };
}

// While the fault lasts, the load marks the settings as unknown rather than falling back to
// defaults, writes nothing and leaves no .tmp; a second load on the same Settings then reads the
// file as it is.
TEST(SettingsFile, AFileThatCannotBeReadIsLeftAloneAndReadOnceTheFaultEnds) {
  for (const ReadFault& fault : ReadFaults()) {
    SCOPED_TRACE(fault.name);
    TempFolder stick;
    stick.Write(kIni, kOldText);
    stick.Write("held", "");
    GuestScope scope(stick.path());
    fault.inject(scope);
    Settings settings;
    LoadSettings(settings);
    EXPECT_TRUE(settings.unknown);
    EXPECT_FALSE(settings.fromDefaults);
    EXPECT_EQ(stick.Read(kIni), kOldText);
    EXPECT_FALSE(stick.Exists(kTemp));

    fault.end(scope, stick);
    LoadSettings(settings);
    EXPECT_FALSE(settings.unknown);
    EXPECT_EQ(settings.accessCode, 42);
    EXPECT_EQ(settings.openButton, kButtonCircle);
    EXPECT_EQ(stick.Read(kIni), kOldText);
  }
}

// The recovering load cannot open the .tmp, so it must keep it for the next load rather than
// remove it or write defaults.
TEST(SettingsFile, ANewTextLeftBehindThatCannotBeReadIsKeptForTheNextLoad) {
  TempFolder stick;
  stick.Write(kTemp, kNewText);
  GuestScope scope(stick.path());
  scope.machine.stick().FailCall("sceIoOpen", 2);  // the first finds no settings file
  Settings settings;
  LoadSettings(settings);
  EXPECT_TRUE(settings.unknown);
  EXPECT_FALSE(stick.Exists(kIni));
  EXPECT_EQ(stick.Read(kTemp), kNewText);
  LoadSettings(settings);
  EXPECT_FALSE(settings.unknown);
  EXPECT_EQ(settings.accessCode, 42);
  EXPECT_EQ(stick.Read(kIni), kNewText);
}

TEST(SettingsFile, ALoadTriedAgainGivesWhatAFirstLoadGives) {
  // Lines without numbers keep what the settings held, so nothing may carry over from before.
  TempFolder stick;
  stick.Write(kIni, "\n\n\n\n\n\n\n\nhidden");
  const Settings first = LoadFrom(stick);
  GuestScope scope(stick.path());
  Settings settings;
  settings.accessCode = 7395;
  settings.categoryEnabled[kIso] = 1;
  settings.hideState = HideState::Unhidden;
  // The first load fails and the second reads; the result must match `first`, read from fresh
  // Settings, despite the values set above.
  scope.machine.stick().FailCall("sceIoRead", 1);
  LoadSettings(settings);
  LoadSettings(settings);
  EXPECT_FALSE(settings.unknown);
  EXPECT_EQ(settings.accessCode, first.accessCode);
  EXPECT_EQ(settings.categoryEnabled[kIso], first.categoryEnabled[kIso]);
  EXPECT_EQ(settings.hideState, HideState::Hidden);
}

// Starts on a stick that holds the old file and rewrites it with `inject`'s fault in place.
void RewriteOldFileUnder(const TempFolder& stick, const std::function<void(host::Stick&)>& inject) {
  stick.Write(kIni, kOldText);
  GuestScope scope(stick.path());
  Settings settings;
  LoadSettings(settings);
  // The fault is put in place after the load, so it only strikes the save.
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
  // A mixed or truncated text, or none at all, fails here; the fresh load must then read code 42
  // in either case.
  EXPECT_TRUE(text == kOldText || text == kNewText) << "found \"" << text << "\"";
  EXPECT_FALSE(after.fromDefaults);
  EXPECT_EQ(after.accessCode, 42);
}

// Power cuts after each of the first five changes, then each listed call failing, a
// write-protected stick and a pulled stick.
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

// When writing the new text fails, the .ini must keep the old text and no .tmp may remain.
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
