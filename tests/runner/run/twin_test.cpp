// One twin, one picture: each scenario runs with the console modules on the MIPS core and with
// their native twins, side by side, and every frame's video memory and every traced call must be
// the same. Module addresses, the start argument's length and the module named in each traced
// call (the file names differ) are the only things allowed to differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "input/demo_script.h"
#include "input/input_script.h"
#include "machine/machine.h"
#include "run/foreground.h"
#include "stick_setup/demo_stick.h"
#include "support/plugin_run.h"
#include "support/schedule_report.h"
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

// A trace's calls in order, without the frame each came in: a thread that runs long enough for
// the console build's clock to reach a vertical blank goes on in the next frame there, while the
// twin's clock moves with its calls alone.
std::vector<std::string> CallsInOrder(const std::vector<std::string>& trace) {
  static const std::regex frame("^frame \\d+ ");
  std::vector<std::string> calls;
  for (const std::string& line : trace) calls.push_back(std::regex_replace(line, frame, ""));
  return calls;
}

// The services report without what reads the clock, which moves differently in the two builds.
// The 50 ms timeout ends a few microseconds before a vertical blank: the console build's thread
// then runs into the next frame before it reads the count, the twin's does not.
ServicesReport WithoutClockReadings(ServicesReport report) {
  std::erase_if(report, [](const auto& line) {
    const std::string& label = line.first;
    return label.starts_with("time.") || label.starts_with("rtc.tick.") ||
           label.starts_with("rtc.date.") || label.ends_with(".timeout-left") ||
           label == "sema.wait.timeout.frames";
  });
  return report;
}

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
    bool paced = true;  // its threads wait for every frame, so both builds call in the same frames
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
       {SERVICES_PROBE_SO},
       false},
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
    if (scenario.paced) {
      EXPECT_EQ(native.trace, console.trace);
    } else {
      EXPECT_EQ(CallsInOrder(native.trace), CallsInOrder(console.trace));
    }
    EXPECT_GT(console.trace.size(), 10u) << "the scenario did something";
    EXPECT_EQ(ListStickFolders(folder / "native"), ListStickFolders(folder / "console"));
    EXPECT_EQ(WithoutClockReadings(ReadServicesReport(folder / "native")),
              WithoutClockReadings(ReadServicesReport(folder / "console")));
  }
}

// The schedule module's report, in both forms, once it is written: the order of every case and
// every result alike. Its "clock." times may differ by a few service costs, as the twin's clock
// moves with its service calls alone; its "console." lines only the console build writes.
TEST(TwinTest, ConsoleAndNativeModulesScheduleTheirThreadsAlike) {
  TempFolder folder;
  const InputScript script = Script("");
  Twin native(folder / "native", script, {SCHEDULE_PROBE_SO});
  Twin console(folder / "console", script, {SCHEDULE_PROBE_PRX});
  ServicesReport nativeReport;
  ServicesReport consoleReport;
  // Until both are done, or either module was stopped: the lines written until then must match.
  auto stopped = [](const Twin& twin) {
    return std::any_of(twin.machine.modules().begin(), twin.machine.modules().end(),
                       [](const auto& module) { return !module->fault.empty(); });
  };
  for (int frame = 0; frame < 900; ++frame) {
    native.machine.RunFrameUntilVblank();
    console.machine.RunFrameUntilVblank();
    native.machine.Vblank();
    console.machine.Vblank();
    if (frame % 10 != 9) continue;
    nativeReport = ReadServicesReport(folder / "native", "schedule.txt");
    consoleReport = ReadServicesReport(folder / "console", "schedule.txt");
    if (nativeReport.contains("done") && consoleReport.contains("done")) break;
    if (stopped(native) || stopped(console)) break;
  }
  EXPECT_TRUE(consoleReport.contains("done"));
  for (ServicesReport* report : {&nativeReport, &consoleReport}) {
    std::erase_if(*report, [](const auto& line) { return line.first.starts_with("console."); });
  }
  for (auto& [label, value] : nativeReport) {
    if (!label.starts_with("clock.") || !consoleReport.contains(label)) continue;
    const std::uint32_t other = consoleReport.at(label);
    EXPECT_LE(value > other ? value - other : other - value, 5u) << label;
    value = other;
  }
  // Each line one build wrote and the other did not, by build.
  std::vector<std::string> differing;
  for (const auto& [build, report, other] :
       {std::tuple{"native", &nativeReport, &consoleReport},
        std::tuple{"console", &consoleReport, &nativeReport}}) {
    for (const auto& [label, value] : *report) {
      const auto found = other->find(label);
      if (found != other->end() && found->second == value) continue;
      std::ostringstream line;
      line << build << ": " << label << " " << std::hex << value;
      differing.push_back(line.str());
    }
  }
  EXPECT_EQ(differing, std::vector<std::string>{});
}

}  // namespace
