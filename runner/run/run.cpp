/*
 * Carries out one plug-in run. RunWithDebugger loads the input script, plan, picture, trace and
 * stick faults, prepares the stick folder, picks the modules, then configures a host::Machine and
 * loads each module before looping frame by frame. Each frame settles the held buttons, runs the
 * machine to vblank, hands the frame to FrameOutputs and checks the trace and report streams; the
 * loop ends early on a closed window, a stick power cut, a boot hold or a killed debugger.
 * Afterwards it finishes the recording, outputs, trace and profile, prints the reports, and
 * derives the exit status from faults, reports and baseline differences.
 */
#include "run/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "command/quoted_text.h"
#include "command/run_plan.h"
#include "command/service_families.h"
#include "common/file_bytes.h"
#include "input/demo_script.h"
#include "input/input_recorder.h"
#include "input/input_script.h"
#include "machine/machine.h"
#include "output/frame_outputs.h"
#include "output/png_file.h"
#include "output/profile_report.h"
#include "output/trace_output.h"
#include "run/debug_files.h"
#include "run/debugger_link.h"
#include "run/foreground.h"
#include "run/live_window.h"
#include "run/module_files.h"
#include "run/plugin_host.h"
#include "stick_setup/demo_stick.h"
#include "stick_setup/stick_boot.h"
#include "stick_setup/stick_faults.h"

namespace fs = std::filesystem;

namespace {

// Folder name, relative to the current directory, where a fresh demo stick is made when --stick is
// not given.
constexpr const char* kDemoStick = "demo-stick";

// Script text comes from standard input for "-", from a file for any other non-empty name, and
// otherwise from the built-in demo (headless) or empty text (windowed); the source name labels
// parse errors.
std::variant<InputScript, Failure> LoadInput(const RunOptions& options) {
  // A live run is played by the user; a headless one without a script plays the demo.
  std::string text = options.window ? "" : kDemoScript;
  std::string source = "built-in demo script";
  if (options.input == "-") {
    // Read whole, with the same bound as a file.
    std::string content;
    char block[4096];
    // read fails on a short final block but still sets gcount, so the loop keeps that tail and
    // stops only when gcount is zero.
    while (std::cin.read(block, sizeof block) || std::cin.gcount() > 0) {
      content.append(block, static_cast<std::size_t>(std::cin.gcount()));
      // Checked after each append, so at most one block past host::kMaxFileBytes is buffered
      // before failing.
      if (content.size() > host::kMaxFileBytes) {
        return Failure{kExitBadInput, "standard input: the input script is too large"};
      }
    }
    // A closed or failing standard input is no empty script.
    if (std::cin.bad() || std::ferror(stdin)) {
      // F_GETFD failing means descriptor 0 is not open, which tells a closed input apart from a
      // read error.
      const bool closed = ::fcntl(STDIN_FILENO, F_GETFD) < 0;
      return Failure{kExitBadInput, closed ? "standard input is closed: no input script to read"
                                           : "standard input: cannot read the input script"};
    }
    text = std::move(content);
    source = "standard input";
  } else if (!options.input.empty()) {
    auto read = host::ReadFileBytes(options.input);
    if (auto* message = std::get_if<std::string>(&read)) {
      return Failure{kExitBadInput, options.input + ": cannot read the input script: " + *message};
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
    text.assign(bytes.begin(), bytes.end());
    source = options.input;
  }
  auto parsed = ParseInputScript(text, source);
  if (auto* message = std::get_if<std::string>(&parsed)) return Failure{kExitBadInput, *message};
  return std::get<InputScript>(std::move(parsed));
}

std::variant<host::Picture, Failure> LoadPicture(const RunOptions& options) {
  // No --picture gives the built-in test pattern; a PNG is read and fitted to the console screen.
  if (options.picture.empty()) return TestPattern();
  auto image = ReadPng(options.picture);
  if (auto* message = std::get_if<std::string>(&image)) return Failure{kExitBadInput, *message};
  return FitToScreen(std::get<RgbImage>(image));
}

// Fills `stick` on success in both branches; a given --stick must already be a folder, while
// without one a demo stick is made at kDemoStick.
std::optional<Failure> PrepareStick(const RunOptions& options, fs::path& stick) {
  std::error_code error;
  if (options.stick) {
    stick = *options.stick;
    if (!fs::is_directory(stick, error)) {
      // Only the message depends on this: something in the way versus nothing there.
      const bool exists = fs::exists(stick, error);
      return Failure{
          kExitBadInput,
          *options.stick + (exists ? ": is not a folder" : ": the stick folder does not exist")};
    }
    return std::nullopt;
  }
  stick = kDemoStick;
  if (std::string message = CreateDemoStick(stick); !message.empty()) {
    return Failure{kExitBadInput, message};
  }
  return std::nullopt;
}

// Any name other than the three listed, including an empty one, gives k8888.
host::PixelFormat PixelFormatNamed(const std::string& name) {
  if (name == "5650") return host::PixelFormat::k5650;
  if (name == "5551") return host::PixelFormat::k5551;
  if (name == "4444") return host::PixelFormat::k4444;
  return host::PixelFormat::k8888;
}

// Checked in priority order: a fault beats a start that never returned, which beats a thread that
// never ran (reported only if the module did not ask to unload); then comes self-unload while
// starting (frame below 0) or in a given frame.
std::string DescribeModule(const host::Module& module) {
  const std::string name = fs::path(module.path).filename().string();
  const std::string info = "\"" + std::string(module.info.name) + "\" " +
                           std::to_string(module.info.versionMajor) + "." +
                           std::to_string(module.info.versionMinor);
  if (!module.fault.empty()) return name + ": " + info + " " + module.fault;
  if (!module.startNeverReturned.empty()) {
    return name + ": " + info + " loaded, but " + module.startNeverReturned;
  }
  if (!module.unloadRequested && !module.threadNeverRan.empty()) {
    return name + ": " + info + " loaded, but " + module.threadNeverRan;
  }
  if (!module.unloadRequested) return name + ": " + info + " loaded";
  if (module.unloadedFrame < 0) return name + ": " + info + " unloaded itself while starting";
  return name + ": " + info + " unloaded itself in frame " + std::to_string(module.unloadedFrame);
}

// The failure of an output that lost something so far: the trace, or the report on `out`.
std::optional<Failure> LostOutput(const TraceOutput* trace, std::ostream& out) {
  // A null trace means no --trace; only the report stream is then checked.
  if (trace != nullptr) {
    if (std::string message = trace->Problem(); !message.empty()) {
      return Failure{kExitWriteFailed, message};
    }
  }
  if (!out) return Failure{kExitWriteFailed, "standard output: cannot write the report"};
  return std::nullopt;
}

// The options a replay of the run's recording needs besides the recording: the same stick, and
// the same modules.
std::vector<std::string> ReplayArguments(const RunOptions& options, const fs::path& stick) {
  // The stick path is the one actually used, so a replay of a demo-stick run names kDemoStick.
  std::vector<std::string> arguments = {"--stick", stick.string()};
  if (!options.bootFrom.empty())
    arguments.insert(arguments.end(), {"--boot-from", options.bootFrom});
  for (const std::string& plugin : options.plugins) {
    arguments.insert(arguments.end(), {"--plugin", plugin});
  }
  // A busy engine changes when the plug-ins' lists run, and so the frames.
  if (!options.busyEngine.empty())
    arguments.insert(arguments.end(), {"--busy-engine", options.busyEngine});
  // The clock and the battery are what the plug-ins read of the console.
  if (!options.clockStart.empty())
    arguments.insert(arguments.end(), {"--clock-start", options.clockStart});
  if (!options.battery.empty()) arguments.insert(arguments.end(), {"--battery", options.battery});
  if (options.charger) arguments.push_back("--charger");
  return arguments;
}

}  // namespace

namespace {

// The run itself; `debugger` holds the stub once --gdb attached one, for the caller to tell gdb
// how the run ended.
int RunWithDebugger(const RunOptions& options, std::ostream& out, std::ostream& err,
                    std::unique_ptr<DebuggerLink>& debugger) {
  // Prints the message escaped and length-limited, and yields its status for the caller to return.
  auto fail = [&](const Failure& failure) {
    err << "plugin-host: " << Escaped(failure.message, kLongestMessage) << "\n";
    return failure.status;
  };
  auto input = LoadInput(options);
  if (auto* failure = std::get_if<Failure>(&input)) return fail(*failure);
  const InputScript& script = std::get<InputScript>(input);
  auto planned = MakePlan(options, script);
  if (auto* failure = std::get_if<Failure>(&planned)) return fail(*failure);
  const RunPlan& plan = std::get<RunPlan>(planned);

  std::optional<host::Picture> picture;
  // "none" turns off the foreground picture program entirely; an empty name still loads the test
  // pattern.
  if (options.picture != "none") {
    auto loaded = LoadPicture(options);
    if (auto* failure = std::get_if<Failure>(&loaded)) return fail(*failure);
    picture = std::get<host::Picture>(std::move(loaded));
  }

  std::unique_ptr<TraceOutput> trace;
  if (!options.trace.empty()) {
    auto opened = TraceOutput::Open(options.trace, err);
    if (auto* message = std::get_if<std::string>(&opened)) return fail({kExitBadInput, *message});
    trace = std::move(std::get<std::unique_ptr<TraceOutput>>(opened));
  }
  std::vector<StickFault> faults;
  // Every --stick-fault is parsed before the stick is prepared, so a bad one fails before any demo
  // stick is made.
  for (const std::string& text : options.stickFaults) {
    auto parsed = ParseStickFault(text);
    if (auto* message = std::get_if<std::string>(&parsed)) {
      return fail({kExitBadInput, "--stick-fault: " + *message});
    }
    faults.push_back(std::get<StickFault>(parsed));
  }

  fs::path stick;
  if (auto failure = PrepareStick(options, stick)) return fail(*failure);

  std::vector<std::string> plugins;
  const bool booting = !options.bootFrom.empty();
  // Module choice: the stick's boot list with --boot-from, else the default folder when no
  // --plugin was given, else each named plug-in resolved by FindModuleFile.
  if (booting) {
    auto boot = ReadBootModules(stick, options.bootFrom);
    if (auto* failure = std::get_if<Failure>(&boot)) return fail(*failure);
    // Skipped list entries are warnings, not failures, matching what the loader would do.
    for (const std::string& skipped : std::get<BootModules>(boot).skipped) {
      err << "plugin-host: " << Escaped(skipped, kLongestMessage) << "\n";
    }
    plugins = std::get<BootModules>(boot).files;
  } else if (options.plugins.empty()) {
    plugins = DefaultModules();
    if (plugins.empty()) {
      return fail({kExitModuleFailed, "no plug-ins in " + DefaultModuleFolder().string()});
    }
  } else {
    for (const std::string& plugin : options.plugins) plugins.push_back(FindModuleFile(plugin));
  }

  std::unique_ptr<LiveWindow> window;
  // The window opens before the machine is built, so a missing display fails before any module
  // loads.
  if (options.window) {
    auto opened = LiveWindow::Open(plan.scale);
    if (auto* message = std::get_if<std::string>(&opened)) {
      return fail({kExitBadInput, "cannot open a window: " + *message});
    }
    window = std::move(std::get<std::unique_ptr<LiveWindow>>(opened));
  }

  host::Machine machine;
  machine.InsertStick(stick);
  // Faults apply after InsertStick and before any module loads, so modules see the faulted stick
  // from the start.
  for (const StickFault& fault : faults) ApplyStickFault(machine.stick(), fault);
  if (plan.stickSize) machine.stick().SetCapacity(*plan.stickSize);
  machine.SetInstructionLimit(plan.instructionLimit);
  machine.SetStartLimit(plan.startLimit);
  machine.SetClockStart(plan.clockStart);
  machine.power() = {plan.batteryPercent, options.charger};
  if (options.traceAll) machine.TraceEveryCall();
  if (!options.profile.empty()) machine.EnableProfile();
  if (trace) {
    // The sink captures `trace` by reference; machine is declared after trace and so is destroyed
    // first, which keeps that reference valid.
    machine.trace().SetSink([&trace](const std::string& line) { trace->Write(line); });
    // Lines that record no call (faults, unloads) always stay.
    if (!plan.traceFamilies.empty()) {
      machine.trace().SetCallFilter([&plan](std::string_view service) {
        const std::string family = FamilyOfService(service);
        // Service names with no known family always pass the filter.
        return family.empty() || plan.traceFamilies.contains(family);
      });
    }
  }
  // The buttons of the frame being run, settled once a frame: the script's and the player's.
  ButtonSet held = script.ButtonsAt(0);
  // The input callback reads `held` by reference, so the loop's per-frame assignment is what the
  // machine sees.
  machine.SetInput([&held](int) { return held; });
  std::optional<ForegroundProgram> foreground;
  if (picture) {
    // The foreground boots before any plug-in loads; DrawFrame is then registered as the machine's
    // foreground.
    foreground.emplace(std::move(*picture), PixelFormatNamed(options.pictureFormat),
                       plan.busyEngineFrames);
    foreground->Boot(machine);
    machine.SetForeground([&foreground](host::Machine& m) { foreground->DrawFrame(m); });
  }
  // These option checks come after the machine and foreground are set up but before gdb is
  // contacted or any module loads.
  if (options.gdbStopOnReport && options.gdb.empty()) {
    return fail({kExitBadInput, "--gdb-stop-on-report stops the machine in gdb: give --gdb too"});
  }
  if (!options.debugDir.empty() && options.gdb.empty()) {
    return fail({kExitBadInput, "--debug-dir holds debug files for gdb: give --gdb too"});
  }
  std::optional<fs::path> debugFolder;
  if (!options.debugDir.empty()) {
    if (std::string problem = DebugFolderProblem(options.debugDir, stick); !problem.empty()) {
      return fail({kExitBadInput, "--debug-dir: " + problem});
    }
    debugFolder = options.debugDir;
  }
  if (!options.gdb.empty()) {
    auto opened = DebuggerLink::Open(options.gdb, err);
    if (auto* message = std::get_if<std::string>(&opened)) return fail({kExitBadInput, *message});
    debugger = std::move(std::get<std::unique_ptr<DebuggerLink>>(opened));
    if (options.gdbStopOnReport) machine.StopDebuggerOnReports();
    // Modules booted from the stick are no author's: their debug files come from --debug-dir.
    debugger->Attach(
        machine, DebugFiles(stick, debugFolder, booting ? std::vector<std::string>() : plugins));
  }
  // Host code runs only from a .so the user named; a stick and the default folder give PRXs.
  const auto native = !booting && !options.plugins.empty() ? host::NativeModules::kAllowed
                                                           : host::NativeModules::kRefused;
  // A module that fails to load ends the run, except when booting from a stick, where it is
  // reported and the rest still load.
  for (const std::string& plugin : plugins) {
    const host::LoadOutcome outcome = machine.LoadModule(plugin, native);
    if (outcome.module == nullptr && booting) {
      // The loader skips a module it cannot start and boots the rest.
      err << "plugin-host: " << Escaped("cannot load " + outcome.error, kLongestMessage)
          << "; skipped, as the loader skips it\n";
    } else if (outcome.module == nullptr) {
      return fail({kExitModuleFailed, "cannot load " + outcome.error});
    }
  }

  FrameOutputs outputs(options, plan, out);
  std::optional<InputRecorder> recorder;
  if (!options.record.empty()) recorder.emplace(options.record, ReplayArguments(options, stick));
  // Starts at the planned last frame; the loop overwrites it with the frame where it breaks.
  int lastFrame = plan.frames - 1;
  bool powerCut = false;
  for (int frame = 0; frame < plan.frames; ++frame) {
    // Script buttons are ORed with the window's, so the player can add presses but never release
    // one the script holds.
    held = script.ButtonsAt(frame) | (window ? window->TakeButtons() : 0);
    // The recording notes the combined buttons, so a replay reproduces the live player's input
    // too.
    if (recorder) recorder->Note(frame, held);
    machine.RunFrameUntilVblank();
    // Events are handled after the frame runs, so closing the window still lets this frame be
    // taken as the last.
    const bool closed = window && !window->HandleEvents();
    powerCut = machine.stick().PowerCut();
    // Any of these conditions makes this frame the final one: the outputs are told, vblank still
    // runs, and then the loop breaks.
    const bool last = frame == plan.frames - 1 || closed || powerCut || machine.BootHeld();
    if (auto failure = outputs.Take(machine, frame, last)) return fail(*failure);
    if (auto failure = LostOutput(trace.get(), out)) return fail(*failure);
    if (window) window->Show(outputs.Shown(machine, frame));
    // Vblank runs even on the last frame, before the loop breaks.
    machine.Vblank();
    if (last || machine.DebuggerKilled()) {
      lastFrame = frame;
      break;
    }
    // Pacing happens only when more frames follow; headless runs are never paced.
    if (window) window->WaitForFrameEnd();
  }
  // The machine shuts down and the window closes before any report is written.
  machine.Shutdown();
  window.reset();

  out << "ran frames 0 to " << lastFrame << "\n";
  if (powerCut) {
    out << "the stick lost power in frame " << lastFrame
        << " (--stick-fault); the run ends there, and the stick keeps what it held then\n";
  }
  // The recording first: a live run's input is what cannot be made again.
  if (recorder) {
    // Finish gets the frame count, lastFrame + 1: for example, 120 for a run that stopped in frame
    // 119.
    if (const std::string message = recorder->Finish(lastFrame + 1); !message.empty()) {
      return fail({kExitWriteFailed, message});
    }
    out << "recorded the input of " << lastFrame + 1 << " frame(s) to " << options.record << "\n";
  }
  if (auto failure = outputs.Finish()) return fail(*failure);
  if (trace) {
    if (const std::string message = trace->Finish(); !message.empty()) {
      return fail({kExitWriteFailed, message});
    }
  }
  // The profile covers lastFrame + 1 frames, the frames actually run.
  if (const host::Profile* profile = machine.profile()) {
    if (const std::string message = WriteProfile(options.profile, *profile, lastFrame + 1);
        !message.empty()) {
      return fail({kExitWriteFailed, message});
    }
    out << "wrote the profile of the console modules to " << options.profile << "\n";
  }
  // Names, faults and thread names come from the modules: escaped, so none can drive the terminal.
  for (const auto& module : machine.modules()) out << Escaped(DescribeModule(*module)) << "\n";
  if (const std::string refused = machine.stick().RefusedRenames(); !refused.empty()) {
    out << Escaped(refused) << "\n";
  }
  for (const std::string& line : machine.staleReads().lines()) out << Escaped(line) << "\n";
  for (const std::string& line : machine.schedulingReports()) out << Escaped(line) << "\n";
  // The engine's queued-read lines are kept so they also count toward the exit status below.
  const auto& queuedWrites = machine.engine().queuedReads().lines();
  for (const std::string& line : queuedWrites) out << Escaped(line) << "\n";
  // The stick listing is printed only for a headless run using the built-in demo script.
  if (options.input.empty() && !options.window) {
    out << "the stick " << stick.string() << " now shows: " << Escaped(ListStickFolders(stick))
        << "\n";
  }
  // A module counts as faulted on a fault, a start that never returned, or a thread that never
  // ran; unlike DescribeModule, this holds even when the module asked to unload.
  const bool faulted =
      std::any_of(machine.modules().begin(), machine.modules().end(), [](const auto& module) {
        return !module->fault.empty() || !module->threadNeverRan.empty() ||
               !module->startNeverReturned.empty();
      });
  // Module problems and engine reports take precedence: they give kExitModuleFailed even when
  // captures also differ.
  if (faulted || !machine.staleReads().lines().empty() || !queuedWrites.empty() ||
      !machine.schedulingReports().empty()) {
    return kExitModuleFailed;
  }
  return outputs.AnyDiffers() ? kExitDiffers : kExitRan;
}

}  // namespace

int RunPlugins(const RunOptions& options, std::ostream& out, std::ostream& err) {
  std::unique_ptr<DebuggerLink> debugger;
  // debugger stays null unless --gdb opened a link; a link opened before a later failure still
  // receives that failure's status.
  const int status = RunWithDebugger(options, out, err, debugger);
  if (debugger) debugger->Exited(status);
  return status;
}
