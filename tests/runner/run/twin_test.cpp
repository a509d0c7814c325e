// One twin, one picture: each scenario runs with the console modules on the MIPS core and with
// their native twins, side by side, and every frame's video memory and every traced call must be
// the same. Module addresses, the start argument's length and the module named in each traced
// call (the file names differ) are the only things allowed to differ.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "input/demo_script.h"
#include "input/input_script.h"
#include "machine/machine.h"
#include "run/foreground.h"
#include "stick_setup/demo_stick.h"
#include "support/plugin_run.h"
#include "support/services_report.h"
#include "support/temp_folder.h"

namespace {

struct Twin {
  Twin(const std::filesystem::path& stick, const InputScript& script,
       const std::vector<std::string>& modules)
      : foreground(TestPattern()) {
    if (std::string message = CreateDemoStick(stick); !message.empty()) ADD_FAILURE() << message;
    machine.InsertStick(stick);
    machine.SetInput([&script](int frame) { return script.ButtonsAt(frame); });
    machine.trace().SetSink([this](const std::string& line) { trace.push_back(Normalised(line)); });
    foreground.Boot(machine);
    machine.SetForeground([this](host::Machine& m) { foreground.DrawFrame(m); });
    for (const std::string& module : modules) {
      const host::LoadOutcome outcome =
          machine.LoadModule(PluginPath(module), host::NativeModules::kAllowed);
      if (outcome.module == nullptr) ADD_FAILURE() << outcome.error;
    }
  }

  static std::string Normalised(const std::string& line) {
    static const std::regex moduleAddress("0x8[89A-F][0-9A-F]{5}\\b");
    static const std::regex startLength("(sceKernelStartThread\\(0x[0-9A-F]+, )\\d+");
    static const std::regex moduleFile("^((?:frame \\d+|boot) \\w+)\\.(?:so|prx): ");
    return std::regex_replace(std::regex_replace(std::regex_replace(line, moduleAddress, "ADDRESS"),
                                                 startLength, "$1LENGTH"),
                              moduleFile, "$1: ");
  }

  host::Machine machine;
  ForegroundProgram foreground;
  std::vector<std::string> trace;
};

InputScript Script(const std::string& text) {
  auto parsed = ParseInputScript(text, "scenario");
  if (auto* message = std::get_if<std::string>(&parsed)) throw std::runtime_error(*message);
  return std::get<InputScript>(parsed);
}

// R steps the effects forward, L back; each slide takes 61 frames, and a press counts only when
// no slide runs. R and L also open and confirm the folder hider's overlay, as on the console.
std::string EveryEffectForwardThenBack() {
  std::string text;
  int frame = 10;
  auto press = [&](const char* button) {
    text += std::to_string(frame) + " " + button + "\n" + std::to_string(frame + 4) + " -\n";
    frame += 66;
  };
  for (int effect = 0; effect < 31; ++effect) press("R");
  press("R");  // past the last effect: nothing more to slide to
  for (int effect = 0; effect < 3; ++effect) press("L");
  return text;
}

TEST(TwinTest, ConsoleAndNativeModulesShowTheSamePicturesAndCalls) {
  const std::vector<std::string> plugIns = {"tolvaric.so", "quorrant.so"};
  const struct {
    const char* name;
    std::string script;
    int frames;
    std::vector<std::string> console;
    std::vector<std::string> native;
  } scenarios[] = {
      {"the demo: a wrong code, hiding and restoring with their messages",
       kDemoScript,
       1190,
       {"tolvaric.prx", "quorrant.prx"},
       plugIns},
      {"every effect forward, then back",
       EveryEffectForwardThenBack(),
       2420,
       {"tolvaric.prx", "quorrant.prx"},
       plugIns},
      {"Start in the overlay unloads the folder hider",
       "10 R\n14 -\n30 Start\n34 -\n",
       60,
       {"tolvaric.prx", "quorrant.prx"},
       plugIns},
      {"a native folder hider beside a console effects module",
       kDemoScript,
       400,
       {"tolvaric.so", "quorrant.prx"},
       plugIns},
      {"the services module: waits, threads, time, folders, controller and battery",
       "",
       60,
       {SERVICES_PROBE_PRX},
       {SERVICES_PROBE_SO}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    TempFolder folder;
    const InputScript script = Script(scenario.script);
    Twin native(folder / "native", script, scenario.native);
    Twin console(folder / "console", script, scenario.console);
    int differingFrames = 0;
    for (int frame = 0; frame < scenario.frames; ++frame) {
      native.machine.RunFrameUntilVblank();
      console.machine.RunFrameUntilVblank();
      const bool same = std::memcmp(native.machine.memory().Vram(), console.machine.memory().Vram(),
                                    host::kVramSize) == 0;
      if (!same && differingFrames++ == 0)
        ADD_FAILURE() << "video memory differs in frame " << frame;
      native.machine.Vblank();
      console.machine.Vblank();
    }
    EXPECT_EQ(differingFrames, 0);
    EXPECT_EQ(native.trace, console.trace);
    EXPECT_GT(console.trace.size(), 10u) << "the scenario did something";
    EXPECT_EQ(ListStickFolders(folder / "native"), ListStickFolders(folder / "console"));
    EXPECT_EQ(ReadServicesReport(folder / "native"), ReadServicesReport(folder / "console"));
  }
}

}  // namespace
