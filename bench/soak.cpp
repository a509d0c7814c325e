// Soak: many frames of random input with both plug-ins, the code dialled and confirmed now and
// then so the folders are hidden and restored over and over. At the end the stick must hold every
// sample file (under its folder's own name or its look-alike), the settings file must be whole,
// and the memory in use must not have grown after warming up.
//   soak [FRAMES] [SEED]    default 100000 frames, seed 1
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "machine/machine.h"
#include "run/foreground.h"
#include "stick_setup/demo_stick.h"

namespace fs = std::filesystem;

namespace {

// Resident memory in KiB.
long ResidentKib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Every file's name and contents, wherever it sits.
std::multiset<std::string> FilesOf(const fs::path& stick) {
  std::multiset<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(stick)) {
    if (!entry.is_regular_file() || entry.path().parent_path().filename() == "tolvaric") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    files.insert(entry.path().filename().string() + ":" + text.str());
  }
  return files;
}

// Random presses, one button at a time, with the code dialled and confirmed every few hundred
// frames. The folder hider's code entry is followed press by press, as the plug-in sees it, so the
// dial always reaches the right code from wherever the noise left the digits and the cursor.
class SoakInput {
 public:
  explicit SoakInput(unsigned seed) : random_(seed) {}

  // Both plug-ins sample every frame: a frame's buttons are worked out once.
  ButtonSet At(int frame) {
    if (frame == frame_) return held_;
    frame_ = frame;
    held_ = 0;
    if (frame < 5) return held_;
    if (left_ == 0) Next();
    --left_;
    held_ = left_ >= gap_ ? button_ : 0;
    return held_;
  }

 private:
  static constexpr std::int32_t kCode[4] = {7, 3, 9, 5};
  static constexpr ButtonSet kNoise[] = {
      kButtonUp,     kButtonDown,  kButtonLeft,   kButtonRight,  kButtonL, kButtonTriangle,
      kButtonCircle, kButtonCross, kButtonSquare, kButtonSelect, kButtonR};

  void Next() {
    ButtonSet button = 0;
    if (!overlayShown_) {
      button = kButtonR;
    } else if (noiseLeft_ > 0) {
      --noiseLeft_;
      button = kNoise[random_() % std::size(kNoise)];
    } else {
      button = DialStep();
      if (button == kButtonL) noiseLeft_ = 40;
    }
    Press(button, 1 + static_cast<int>(random_() % 4), 1 + static_cast<int>(random_() % 4));
  }

  // The next press towards the code, then the confirm.
  ButtonSet DialStep() const {
    for (int place = 0; place < 4; ++place) {
      if (digits_[place] == kCode[place]) continue;
      if (cursor_ != place + 1) return cursor_ < place + 1 ? kButtonRight : kButtonLeft;
      return (kCode[place] - digits_[place] + 10) % 10 <= 5 ? kButtonUp : kButtonDown;
    }
    return kButtonL;
  }

  // What the plug-in does with a new press, as its code entry does it.
  void Press(ButtonSet button, int hold, int gap) {
    button_ = button;
    gap_ = gap;
    left_ = hold + gap;
    if (button == kButtonR) {
      overlayShown_ = !overlayShown_;
      return;
    }
    if (!overlayShown_) return;
    if (button == kButtonRight) cursor_ = cursor_ == 4 ? 1 : cursor_ + 1;
    if (button == kButtonLeft) cursor_ = cursor_ == 1 ? 4 : cursor_ - 1;
    if (button == kButtonUp) digits_[cursor_ - 1] = (digits_[cursor_ - 1] + 1) % 10;
    if (button == kButtonDown) digits_[cursor_ - 1] = (digits_[cursor_ - 1] + 9) % 10;
    if (button == kButtonL && std::equal(digits_, digits_ + 4, kCode)) {
      for (std::int32_t& digit : digits_) digit = 0;
    }
  }

  std::mt19937 random_;
  int frame_ = -1;
  ButtonSet held_ = 0;
  ButtonSet button_ = 0;
  int left_ = 0;  // frames left of the current press and the gap after it
  int gap_ = 0;
  int noiseLeft_ = 40;  // random presses before the next dial
  bool overlayShown_ = false;
  std::int32_t cursor_ = 1;
  std::int32_t digits_[4] = {0, 0, 0, 0};
};

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
  if (frames < 1000) {
    std::fprintf(stderr, "soak: run at least 1000 frames\n");
    return 2;
  }
  const fs::path stick = fs::temp_directory_path() / ("soak-stick-" + std::to_string(getpid()));
  fs::remove_all(stick);
  if (const std::string message = CreateDemoStick(stick); !message.empty()) {
    std::fprintf(stderr, "soak: %s\n", message.c_str());
    return 2;
  }
  const std::multiset<std::string> filesBefore = FilesOf(stick);

  SoakInput input(seed);
  long warmKib = 0;
  long endKib = 0;
  long hides = 0;
  {
    host::Machine machine;
    machine.InsertStick(stick);
    ForegroundProgram foreground(TestPattern());
    foreground.Boot(machine);
    machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
    machine.SetInput([&input](int frame) { return input.At(frame); });
    machine.trace().SetSink([&hides](const std::string& line) {
      hides += line.find("sceIoRename(\"ms0:/PSP/GAME\"") != std::string::npos;
    });
    for (const char* module : {"tolvaric.prx", "quorrant.prx"}) {
      if (machine.LoadModule(std::string(PLUGIN_DIR) + "/" + module, host::NativeModules::kAllowed)
              .module == nullptr) {
        std::fprintf(stderr, "soak: cannot load %s\n", module);
        return 2;
      }
    }
    for (long frame = 0; frame < frames; ++frame) {
      machine.RunFrame();
      if (frame == frames / 10) warmKib = ResidentKib();
    }
    endKib = ResidentKib();
  }

  std::string settings;
  {
    std::ifstream file(stick / "seplugins/tolvaric/tolvaric.ini", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    settings = text.str();
  }
  const bool settingsWhole = settings.ends_with("\nhidden") || settings.ends_with("\nunhidden");
  const bool filesKept = FilesOf(stick) == filesBefore;
  std::printf("soak: %ld frames, seed %u, %ld hides or restores of PSP/GAME\n", frames, seed,
              hides);
  std::printf("soak: resident memory %ld KiB after warming up, %ld KiB at the end\n", warmKib,
              endKib);
  std::printf("soak: settings file %s, sample files %s\n", settingsWhole ? "whole" : "DAMAGED",
              filesKept ? "all kept" : "LOST OR CHANGED");
  fs::remove_all(stick);
  const bool flat = endKib <= warmKib + 1024;
  if (!flat) std::printf("soak: memory grew by %ld KiB\n", endKib - warmKib);
  return settingsWhole && filesKept && flat && hides > 0 ? 0 : 1;
}
