// The plug-in on a user's stick whose settings file a fault keeps from being read at start-up.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <variant>

#include "console/errors.h"
#include "output/screen_cells.h"
#include "stick_setup/stick_faults.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

constexpr char kIni[] = "seplugins/tolvaric/tolvaric.ini";
const std::string kUserText = "9\n10\n1234\n1\n1\n1\n1\n1\nhidden";
const std::string kUnhiddenText = "9\n10\n1234\n1\n1\n1\n1\n1\nunhidden";

const host::Module kHolder;  // another module, holding descriptors

// The user's stick: their settings file and two of their folders under the hidden names.
struct UserStick {
  UserStick() {
    stick.Write(kIni, kUserText);
    stick.MakeFolder("IS0");
    stick.MakeFolder("PSP/GAM3");
  }
  bool FoldersHidden() const {
    return stick.Exists("IS0") && stick.Exists("PSP/GAM3") && !stick.Exists("ISO") &&
           !stick.Exists("PSP/GAME");
  }
  bool FoldersRestored() const {
    return stick.Exists("ISO") && stick.Exists("PSP/GAME") && !stick.Exists("IS0") &&
           !stick.Exists("PSP/GAM3");
  }

  TempFolder stick;
};

// Drives the overlay one press at a time, two frames a press, keeping track of the dialled code.
class Overlay {
 public:
  explicit Overlay(PluginRun& run) : run_(run) {}

  // Holds `buttons` for one frame and releases them; returns the picture of the release frame.
  host::Picture Press(ButtonSet buttons) {
    run_.Hold(next_, buttons);
    run_.Hold(next_ + 1, 0);
    next_ += 2;
    return run_.RunThrough(next_ - 1);
  }

  // Dials `code` from the digits a refused code left, then confirms it.
  host::Picture DialAndConfirm(int code) {
    const std::array<int, 4> wanted = {code / 1000, code / 100 % 10, code / 10 % 10, code % 10};
    for (int place = 0; place < 4; ++place) {
      for (; cursor_ != place; cursor_ = (cursor_ + 1) % 4) Press(kButtonRight);
      for (; digits_[place] != wanted[place]; digits_[place] = (digits_[place] + 1) % 10) {
        Press(kButtonUp);
      }
    }
    return Press(kButtonL);
  }

 private:
  PluginRun& run_;
  int next_ = 2;
  int cursor_ = 0;
  std::array<int, 4> digits_ = {0, 0, 0, 0};
};

std::function<void(host::Stick&)> Fault(const char* text) {
  return [text](host::Stick& stick) {
    const auto parsed = ParseStickFault(text);
    ASSERT_TRUE(std::holds_alternative<StickFault>(parsed)) << text;
    ApplyStickFault(stick, std::get<StickFault>(parsed));
  };
}

struct FaultCase {
  const char* name;
  std::function<void(host::Stick&)> inject;
  std::function<void(host::Stick&)> end;  // empty when the fault passes by itself
};

TEST(SettingsFault, TheUsersFileAndFoldersChangeOnlyForTheirOwnCodeOnceTheFileIsRead) {
  const FaultCase cases[] = {
      {"fail=sceIoOpen@1", Fault("fail=sceIoOpen@1"), {}},
      {"fail=sceIoRead@1", Fault("fail=sceIoRead@1"), {}},
      {"fail=sceIoRead@2", Fault("fail=sceIoRead@2"), {}},
      {"another module holds every descriptor",
       [](host::Stick& stick) {
         ASSERT_EQ(HoldEveryDescriptor(stick, kHolder, "ms0:/seplugins/tolvaric/tolvaric.ini"),
                   kErrorTooManyFiles);
       },
       [](host::Stick& stick) { stick.CloseFilesOf(&kHolder); }},
      {"no stick until after start-up", Fault("missing"),
       [](host::Stick& stick) { stick.SetMissing(false); }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    UserStick user;
    PluginRun run(user.stick.path());
    c.inject(run.machine.stick());
    run.Load("tolvaric.so");
    Overlay overlay(run);
    overlay.Press(kButtonR);
    for (const int code : {0, 7395}) {
      EXPECT_EQ(RowText(overlay.DialAndConfirm(code), 1, 12, 12), "Wrong Code !") << code;
      EXPECT_EQ(user.stick.Read(kIni), kUserText) << code;
      EXPECT_TRUE(user.FoldersHidden()) << code;
    }
    if (c.end) {
      // While the fault lasts the file stays unread, so even the user's code is refused.
      overlay.DialAndConfirm(1234);
      EXPECT_EQ(user.stick.Read(kIni), kUserText);
      EXPECT_TRUE(user.FoldersHidden());
      c.end(run.machine.stick());
      overlay.Press(kButtonR);  // closes the overlay
      overlay.Press(kButtonR);  // opens it again, reading the file
    }
    overlay.DialAndConfirm(1234);
    EXPECT_EQ(user.stick.Read(kIni), kUnhiddenText);
    EXPECT_TRUE(user.FoldersRestored());
  }
}

}  // namespace
