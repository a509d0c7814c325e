/*
 * Runs plug-in modules on an emulated console for a number of frames and reports what they did.
 * RunPluginHost parses the command line and either inspects one module or calls Run. Run loads the
 * input script, checks every option into a RunPlan, loads the picture, opens the trace, recording,
 * animation and window, prepares the stick and loads the modules into a host::Machine. Each frame
 * sets the held buttons, runs to the vertical blank, lets FrameOutputs capture, animate, print
 * screen text or compare baselines, then completes the blank. Afterwards it writes its reports and
 * takes the exit status from module faults and baseline differences.
 */
#include "plugin_host.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "animation_writer.h"
#include "baseline.h"
#include "capture_writer.h"
#include "command_line.h"
#include "demo_script.h"
#include "demo_stick.h"
#include "file_bytes.h"
#include "foreground.h"
#include "frame_selection.h"
#include "input_recorder.h"
#include "input_script.h"
#include "inspect.h"
#include "live_window.h"
#include "machine.h"
#include "png_file.h"
#include "quoted_text.h"
#include "screen_cells.h"
#include "service_families.h"
#include "stick_faults.h"

namespace fs = std::filesystem;

namespace {

// Frames run after the last change of the script, so its last effect can be seen.
constexpr int kFramesAfterScript = 90;
// The folder CreateDemoStick makes when --stick is not given, relative to the current directory.
constexpr const char* kDemoStick = "demo-stick";
// The modules plugin-host runs unless told otherwise: the console modules beside it.
constexpr const char* kDefaultModuleExtension = ".prx";
// Window pixels per console pixel at most: 16 times 480 is wider than any screen.
constexpr std::uint64_t kLargestScale = 16;

// A whole number from 1 to `largest`, digits only.
std::optional<std::uint64_t> ParseWholeNumber(const std::string& text, std::uint64_t largest) {
  std::uint64_t value = 0;
  // from_chars takes no sign, space or prefix here, and the whole text must be consumed: "12x"
  // stops at x and "" reads nothing, so both fail; a value too large for 64 bits sets an error
  // instead of wrapping.
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size() || value < 1 || value > largest) {
    return std::nullopt;
  }
  return value;
}

// A failure that ends the run with a message and an exit status.
struct Failure {
  int status;
  std::string message;
};

fs::path ExecutableFolder() {
  std::error_code error;
  // On Linux, /proc/self/exe links to the running program; if it cannot be read, the current
  // folder is used instead.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

// Where the default modules are: beside plugin-host in a build, in share/plugin-host/modules of
// the prefix it is installed into.
fs::path DefaultModuleFolder() {
  const fs::path installed = ExecutableFolder() / ".." / "share" / "plugin-host" / "modules";
  std::error_code error;
  // lexically_normal removes the "bin/.." step from the path shown in messages; without the
  // installed folder, the executable's own folder is used.
  return fs::is_directory(installed, error) ? installed.lexically_normal() : ExecutableFolder();
}

std::vector<std::string> DefaultModules() {
  std::vector<std::string> plugins;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(DefaultModuleFolder(), error)) {
    // Only regular files with the .prx extension count, so a folder named x.prx is skipped; if the
    // folder cannot be listed, error is set, the loop does not run, and Run reports the empty
    // list.
    if (entry.path().extension() != kDefaultModuleExtension || !entry.is_regular_file(error)) {
      continue;
    }
    plugins.push_back(entry.path().string());
  }
  // Directory order is unspecified, so sorting gives the same load order on every run.
  std::sort(plugins.begin(), plugins.end());
  return plugins;
}

std::variant<InputScript, Failure> LoadInput(const RunOptions& options) {
  // A live run is played by the user; a headless one without a script plays the demo.
  std::string text = options.window ? "" : kDemoScript;
  std::string source = "built-in demo script";
  if (options.input == "-") {
    // Read whole, with the same bound as a file.
    std::string content;
    char block[4096];
    // The loop goes on while a full block was read or a last partial block left gcount above zero;
    // the size check after each block refuses an endless stream at most one block past the bound.
    while (std::cin.read(block, sizeof block) || std::cin.gcount() > 0) {
      content.append(block, static_cast<std::size_t>(std::cin.gcount()));
      if (content.size() > host::kMaxFileBytes) {
        return Failure{kExitBadInput, "standard input: the input script is too large"};
      }
    }
    text = std::move(content);
    source = "standard input";
  } else if (!options.input.empty()) {
    auto read = host::ReadFileBytes(options.input);
    if (auto* message = std::get_if<std::string>(&read)) {
      return Failure{kExitBadInput, options.input + ": cannot read the input script: " + *message};
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
    // The bytes are copied into text unchanged; ParseInputScript decides whether they form a valid
    // script.
    text.assign(bytes.begin(), bytes.end());
    source = options.input;
  }
  auto parsed = ParseInputScript(text, source);
  if (auto* message = std::get_if<std::string>(&parsed)) return Failure{kExitBadInput, *message};
  return std::get<InputScript>(std::move(parsed));
}

std::variant<host::Picture, Failure> LoadPicture(const RunOptions& options) {
  // With no --picture the test pattern is shown; Run never calls this when --picture is "none".
  if (options.picture.empty()) return TestPattern();
  auto image = ReadPng(options.picture);
  if (auto* message = std::get_if<std::string>(&image)) return Failure{kExitBadInput, *message};
  return FitToScreen(std::get<RgbImage>(image));
}

std::optional<Failure> PrepareStick(const RunOptions& options, fs::path& stick) {
  std::error_code error;
  // An option given with an empty value is refused before any folder is touched.
  if (options.stick && options.stick->empty()) {
    return Failure{kExitBadInput, "--stick needs the name of a folder"};
  }
  if (options.stick) {
    stick = *options.stick;
    if (!fs::is_directory(stick, error)) {
      // The message tells a path that exists but is not a folder apart from one that does not
      // exist at all.
      const bool exists = fs::exists(stick, error);
      return Failure{
          kExitBadInput,
          *options.stick + (exists ? ": is not a folder" : ": the stick folder does not exist")};
    }
    return std::nullopt;
  }
  stick = kDemoStick;
  // Without --stick, a demo stick is created, and any message from creating it ends the run.
  if (std::string message = CreateDemoStick(stick); !message.empty()) {
    return Failure{kExitBadInput, message};
  }
  return std::nullopt;
}

host::PixelFormat PixelFormatNamed(const std::string& name) {
  if (name == "5650") return host::PixelFormat::k5650;
  if (name == "5551") return host::PixelFormat::k5551;
  if (name == "4444") return host::PixelFormat::k4444;
  // Any other name, the empty one included, gives k8888.
  return host::PixelFormat::k8888;
}

std::string DescribeModule(const host::Module& module) {
  const std::string name = fs::path(module.path).filename().string();
  const std::string info = "\"" + std::string(module.info.name) + "\" " +
                           std::to_string(module.info.versionMajor) + "." +
                           std::to_string(module.info.versionMinor);
  // A fault is reported before any unload state; an unloadedFrame below zero marks an unload
  // during startup.
  if (!module.fault.empty()) return name + ": " + info + " " + module.fault;
  if (!module.unloadRequested) return name + ": " + info + " loaded";
  if (module.unloadedFrame < 0) return name + ": " + info + " unloaded itself while starting";
  return name + ": " + info + " unloaded itself in frame " + std::to_string(module.unloadedFrame);
}

std::string CaptureName(int frame, const char* suffix = "") {
  char name[40];
  // Six zero-padded digits keep the names sorted in frame order: frame 42 with "-diff" gives
  // frame-000042-diff.png.
  std::snprintf(name, sizeof name, "frame-%06d%s.png", frame, suffix);
  return name;
}

void PrintScreenText(std::ostream& out, int frame, const host::Picture& shown) {
  // Text cells are 8 pixels high, so each 8-pixel band is one text row; rows showing no text print
  // nothing.
  constexpr int kRows = host::kScreenHeight / 8;
  for (int row = 0; row < kRows; ++row) {
    const std::string text = RowTextShown(shown, row);
    if (!text.empty()) out << "frame " << frame << " row " << row << ": " << text << "\n";
  }
}

// Whether the capture matches its baseline; a line says how it does not, and a picture marks it.
std::variant<bool, Failure> CheckBaseline(const RunOptions& options, int frame,
                                          const host::Picture& shown, std::ostream& out) {
  const fs::path baseline = fs::path(options.expect) / CaptureName(frame);
  std::error_code error;
  // A missing baseline is reported and counted as differing, but it does not end the run.
  if (!fs::exists(baseline, error)) {
    out << "frame " << frame << ": no baseline " << baseline.string() << "\n";
    return false;
  }
  auto read = ReadPng(baseline.string());
  if (auto* message = std::get_if<std::string>(&read)) return Failure{kExitBadInput, *message};
  const RgbImage& image = std::get<RgbImage>(read);
  // A baseline of the wrong size ends the run instead of being counted as a difference.
  if (image.width != host::kScreenWidth || image.height != host::kScreenHeight) {
    return Failure{kExitBadInput, baseline.string() + ": a baseline must be 480 x 272"};
  }
  const host::Picture expected = FitToScreen(image);
  const auto difference = ComparePictures(expected, shown);
  if (!difference) return true;
  // The difference picture goes into the capture folder beside the capture, named
  // frame-NNNNNN-diff.png.
  const fs::path marks = fs::path(options.capture) / CaptureName(frame, "-diff");
  if (std::string message = WritePng(marks.string(), DifferenceMarks(expected, shown));
      !message.empty()) {
    return Failure{kExitBadInput, message};
  }
  out << "frame " << frame << ": " << difference->pixels
      << " pixel(s) differ from the baseline, in " << difference->left << "," << difference->top
      << " to " << difference->right << "," << difference->bottom << "; marked in "
      << marks.string() << "\n";
  return false;
}

// The checked values of a run's options.
struct RunPlan {
  int frames = 0;
  bool endsWithWindow = false;  // --window without --frames: the user ends the run
  std::uint64_t instructionLimit = host::Machine::kDefaultInstructionLimit;
  int scale = 2;
  std::set<std::string> traceFamilies;
  // Frames written to the capture folder; left empty when only captureLast applies.
  FrameSelection captureFrames;
  bool captureLast = false;  // capture the frame the run ends with
  FrameSelection animateFrames;
};

// A whole number from 1 to `largest` given for option `name`, or `fallback` when not given.
std::variant<std::uint64_t, Failure> NumberOption(const std::string& name, const std::string& text,
                                                  std::uint64_t largest, std::uint64_t fallback) {
  // An empty value means the option was not given.
  if (text.empty()) return fallback;
  const auto parsed = ParseWholeNumber(text, largest);
  if (!parsed) {
    return Failure{kExitBadInput, name + " must be a whole number from 1 to " +
                                      std::to_string(largest) + ", not " + Quoted(text)};
  }
  return *parsed;
}

// The frames a list given for option `name` selects, all before `frames`.
std::variant<FrameSelection, Failure> SelectFrames(const std::string& name, const std::string& list,
                                                   int frames) {
  auto parsed = ParseFrameSelection(list);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    return Failure{kExitBadInput, name + ": " + *message};
  }
  FrameSelection selected = std::get<FrameSelection>(std::move(parsed));
  // The end of the last range is compared with the run's length: a last frame of 100 in a
  // 100-frame run fails, naming 99 as the last.
  const int last = selected.ranges().back().last;
  if (last >= frames) {
    return Failure{kExitBadInput, name + ": frame " + std::to_string(last) +
                                      " is past the last frame of the run, " +
                                      std::to_string(frames - 1)};
  }
  return selected;
}

std::variant<RunPlan, Failure> MakePlan(const RunOptions& options, const InputScript& script) {
  RunPlan plan;
  // The default length is the script's last frame plus 90, capped at INT_MAX, with a negative
  // LastFrame taken as 0: a last change at frame 300 gives 390 frames.
  const int scriptFrames = static_cast<int>(std::min<long long>(
      std::max(script.LastFrame(), 0) + static_cast<long long>(kFramesAfterScript), INT_MAX));
  plan.endsWithWindow = options.window && options.frames.empty();
  const auto frames = NumberOption("--frames", options.frames, INT_MAX,
                                   plan.endsWithWindow ? INT_MAX : scriptFrames);
  if (auto* failure = std::get_if<Failure>(&frames)) return *failure;
  plan.frames = static_cast<int>(std::get<std::uint64_t>(frames));
  const auto limit = NumberOption("--instruction-limit", options.instructionLimit, UINT64_MAX,
                                  host::Machine::kDefaultInstructionLimit);
  if (auto* failure = std::get_if<Failure>(&limit)) return *failure;
  plan.instructionLimit = std::get<std::uint64_t>(limit);
  const auto scale = NumberOption("--scale", options.scale, kLargestScale, 2);
  if (auto* failure = std::get_if<Failure>(&scale)) return *failure;
  plan.scale = static_cast<int>(std::get<std::uint64_t>(scale));
  // The value is parsed before this check, so a bad --scale is reported even without --window.
  if (!options.scale.empty() && !options.window) {
    return Failure{kExitBadInput, "--scale needs --window"};
  }

  if (!options.traceOnly.empty()) {
    auto parsed = ParseServiceFamilies(options.traceOnly);
    if (auto* message = std::get_if<std::string>(&parsed)) {
      return Failure{kExitBadInput, "--trace-only: " + *message};
    }
    plan.traceFamilies = std::get<std::set<std::string>>(std::move(parsed));
    // The family list is parsed first, so a bad list is reported before a missing --trace.
    if (options.trace.empty()) return Failure{kExitBadInput, "--trace-only needs --trace FILE"};
  }

  if (!options.at.empty() && options.capture.empty()) {
    return Failure{kExitBadInput, "--at needs --capture DIR"};
  }
  if (!options.animateAt.empty() && options.animate.empty()) {
    return Failure{kExitBadInput, "--animate-at needs --animate FILE"};
  }
  if (!options.expect.empty()) {
    if (options.capture.empty()) return Failure{kExitBadInput, "--expect needs --capture DIR"};
    std::error_code error;
    if (!fs::is_directory(options.expect, error)) {
      return Failure{kExitBadInput, options.expect + ": the baseline folder does not exist"};
    }
  }
  if (!options.capture.empty()) {
    if (!options.at.empty()) {
      auto selected = SelectFrames("--at", options.at, plan.frames);
      if (auto* failure = std::get_if<Failure>(&selected)) return *failure;
      plan.captureFrames = std::get<FrameSelection>(std::move(selected));
    } else if (plan.endsWithWindow) {
      plan.captureLast = true;
    } else {
      // Otherwise only the final frame is captured: frame 389 of a 390-frame run.
      plan.captureFrames.Add(plan.frames - 1, plan.frames - 1);
    }
    std::error_code error;
    // The folder is made and checked before the run, so a long run is not lost to a folder that
    // cannot be written; the error code is ignored because the check below decides.
    fs::create_directories(options.capture, error);
    if (!fs::is_directory(options.capture) || access(options.capture.c_str(), W_OK) != 0) {
      return Failure{kExitBadInput, options.capture + ": cannot write captures there"};
    }
  }
  if (!options.animate.empty()) {
    if (options.animateAt.empty()) {
      // Without --animate-at, every frame of the run goes into the animation.
      plan.animateFrames.Add(0, plan.frames - 1);
    } else {
      auto selected = SelectFrames("--animate-at", options.animateAt, plan.frames);
      if (auto* failure = std::get_if<Failure>(&selected)) return *failure;
      plan.animateFrames = std::get<FrameSelection>(std::move(selected));
    }
  }
  return plan;
}

// Where a run's frames go besides the screen: captures, baselines, screen text, an animation.
class FrameOutputs {
 public:
  // Only references to options and plan are kept, so both must outlive this object; Run holds both
  // until it returns.
  FrameOutputs(const RunOptions& options, const RunPlan& plan, std::ostream& out)
      : options_(options), plan_(plan), out_(out) {}

  // Only the animation is opened here, before the machine runs; captures are written frame by
  // frame.
  std::optional<Failure> Open() {
    if (options_.animate.empty()) return std::nullopt;
    auto opened = AnimationWriter::Open(options_.animate);
    if (auto* message = std::get_if<std::string>(&opened)) {
      return Failure{kExitBadInput, *message};
    }
    animation_ = std::move(std::get<std::unique_ptr<AnimationWriter>>(opened));
    return std::nullopt;
  }

  // Takes frame `frame`, run up to its vertical blank; `last` when the run ends with it.
  std::optional<Failure> Take(host::Machine& machine, int frame, bool last, LiveWindow* window) {
    // captureLast catches the frame a window-ended run stops on, which is known only through last.
    const bool capture = plan_.captureFrames.Contains(frame) || (last && plan_.captureLast);
    const bool animate = animation_ && plan_.animateFrames.Contains(frame);
    // Screen text and baselines are checked only on captured frames.
    const bool inspect = capture && (options_.screenText || !options_.expect.empty());
    if (capture) {
      const std::string message =
          captures_.Capture(machine, (fs::path(options_.capture) / CaptureName(frame)).string());
      if (!message.empty()) return Failure{kExitBadInput, message};
      ++captured_;
    }
    // The displayed picture is fetched only when something uses it: screen text, a baseline, the
    // animation or the window.
    if (!inspect && !animate && window == nullptr) return std::nullopt;
    machine.DisplayedPicture(shown_);
    if (window != nullptr) window->Show(shown_);
    if (animate) {
      if (const std::string message = animation_->Add(frame, shown_); !message.empty()) {
        return Failure{kExitBadInput, message};
      }
      ++animated_;
    }
    if (!inspect) return std::nullopt;
    if (options_.screenText) PrintScreenText(out_, frame, shown_);
    if (!options_.expect.empty()) {
      auto checked = CheckBaseline(options_, frame, shown_, out_);
      if (auto* failure = std::get_if<Failure>(&checked)) return *failure;
      // A difference is counted rather than failed, so every capture is checked and the exit
      // status reports it afterwards.
      differing_ += std::get<bool>(checked) ? 0 : 1;
    }
    return std::nullopt;
  }

  // Completes the files; the report's lines go to `out`.
  std::optional<Failure> Finish() {
    // CaptureWriter finishes first, so the count of captures is printed only once their files are
    // complete.
    if (const std::string message = captures_.Finish(); !message.empty()) {
      return Failure{kExitBadInput, message};
    }
    if (!options_.capture.empty()) {
      out_ << "wrote " << captured_ << " capture(s) to " << options_.capture << "\n";
    }
    if (animation_) {
      std::vector<std::string> notes;
      if (const std::string message = animation_->Finish(notes); !message.empty()) {
        return Failure{kExitBadInput, message};
      }
      out_ << "wrote an animation of " << animated_ << " frame(s) to " << options_.animate << "\n";
      for (const std::string& note : notes) out_ << note << "\n";
    }
    if (!options_.expect.empty()) {
      out_ << differing_ << " of " << captured_ << " capture(s) differ from " << options_.expect
           << "\n";
    }
    return std::nullopt;
  }

  // Run reads this after Finish to choose kExitDiffers.
  bool AnyDiffers() const { return differing_ > 0; }

 private:
  const RunOptions& options_;
  const RunPlan& plan_;
  std::ostream& out_;
  CaptureWriter captures_;
  std::unique_ptr<AnimationWriter> animation_;
  host::Picture shown_;
  // Counters for the closing report lines; differing_ counts captures whose baseline was missing
  // or different.
  long long captured_ = 0;
  long long animated_ = 0;
  int differing_ = 0;
};

int Run(const RunOptions& options, std::ostream& out, std::ostream& err) {
  // Every failure prints as one escaped line, bounded by kLongestMessage, and returns its status.
  auto fail = [&](const Failure& failure) {
    err << "plugin-host: " << Escaped(failure.message, kLongestMessage) << "\n";
    return failure.status;
  };
  auto input = LoadInput(options);
  if (auto* failure = std::get_if<Failure>(&input)) return fail(*failure);
  const InputScript& script = std::get<InputScript>(input);
  // The plan comes after the script because the default frame count depends on the script's last
  // frame.
  auto planned = MakePlan(options, script);
  if (auto* failure = std::get_if<Failure>(&planned)) return fail(*failure);
  const RunPlan& plan = std::get<RunPlan>(planned);

  std::optional<host::Picture> picture;
  // "none" switches the foreground program off; an empty --picture shows the test pattern.
  if (options.picture != "none") {
    auto loaded = LoadPicture(options);
    if (auto* failure = std::get_if<Failure>(&loaded)) return fail(*failure);
    picture = std::get<host::Picture>(std::move(loaded));
  }

  // Trace, recording, stick faults, stick and modules are all set up before the first frame, so
  // bad options fail before anything runs.
  std::ofstream traceFile;
  if (!options.trace.empty() && options.trace != "-") {
    traceFile.open(options.trace);
    if (!traceFile) return fail({kExitBadInput, options.trace + ": cannot write the trace"});
  }
  std::optional<InputRecorder> recorder;
  if (!options.record.empty()) {
    recorder.emplace(options.record);
    if (!recorder->Ready()) {
      return fail({kExitBadInput, options.record + ": cannot write the recording"});
    }
  }

  // Every --stick-fault is parsed before the stick is prepared, and a single bad one ends the run.
  std::vector<StickFault> faults;
  for (const std::string& text : options.stickFaults) {
    auto parsed = ParseStickFault(text);
    if (auto* message = std::get_if<std::string>(&parsed)) {
      return fail({kExitBadInput, "--stick-fault: " + *message});
    }
    faults.push_back(std::get<StickFault>(parsed));
  }

  fs::path stick;
  if (auto failure = PrepareStick(options, stick)) return fail(*failure);

  const std::vector<std::string> plugins =
      options.plugins.empty() ? DefaultModules() : options.plugins;
  // The list can only be empty when it came from DefaultModules, since a list given by the user is
  // used as it is.
  if (plugins.empty()) {
    return fail({kExitModuleFailed, "no plug-ins in " + DefaultModuleFolder().string()});
  }

  FrameOutputs outputs(options, plan, out);
  if (auto failure = outputs.Open()) return fail(*failure);
  std::unique_ptr<LiveWindow> window;
  if (options.window) {
    auto opened = LiveWindow::Open(plan.scale);
    if (auto* message = std::get_if<std::string>(&opened)) {
      return fail({kExitBadInput, "cannot open a window: " + *message});
    }
    window = std::move(std::get<std::unique_ptr<LiveWindow>>(opened));
  }

  host::Machine machine;
  machine.InsertStick(stick);
  for (const StickFault& fault : faults) ApplyStickFault(machine.stick(), fault);
  machine.SetInstructionLimit(plan.instructionLimit);
  if (!options.trace.empty()) {
    // "-" sends the trace to the error stream; the sink captures sink and plan by reference, and
    // both outlive machine, which is declared after them.
    std::ostream& sink = options.trace == "-" ? err : traceFile;
    machine.trace().SetSink([&sink, &plan](const std::string& line) {
      // Lines that record no call (faults, unloads) always stay.
      const std::string family = FamilyOfTraceLine(line);
      // An empty family set means --trace-only was not given, so every line is written.
      if (plan.traceFamilies.empty() || family.empty() || plan.traceFamilies.contains(family)) {
        sink << line << "\n";
      }
    });
  }
  // The buttons of the frame being run, settled once a frame: the script's and the player's.
  ButtonSet held = script.ButtonsAt(0);
  // The callback reads held by reference, so the value the loop assigns before each frame is what
  // the machine sees in that frame.
  machine.SetInput([&held](int) { return held; });
  std::optional<ForegroundProgram> foreground;
  if (picture) {
    foreground.emplace(std::move(*picture), PixelFormatNamed(options.pictureFormat));
    foreground->Boot(machine);
    // foreground lives in Run until it returns, so the reference this callback keeps stays valid
    // as long as machine.
    machine.SetForeground([&foreground](host::Machine& m) { foreground->DrawFrame(m); });
  }
  for (const std::string& plugin : plugins) {
    const host::LoadOutcome outcome = machine.LoadModule(plugin);
    // A load that returns no module ends the run; a module that loads and faults later is reported
    // only at the end.
    if (outcome.module == nullptr) return fail({kExitModuleFailed, "cannot load " + outcome.error});
  }

  int lastFrame = plan.frames - 1;
  bool powerCut = false;
  for (int frame = 0; frame < plan.frames; ++frame) {
    // The script's buttons are ORed with the ones the player holds in the window.
    held = script.ButtonsAt(frame) | (window ? window->HeldButtons() : 0);
    if (recorder) recorder->Note(frame, held);
    machine.RunFrameUntilVblank();
    // HandleEvents returning false means the window was closed, which makes this frame the last.
    const bool closed = window && !window->HandleEvents();
    // A power cut set up by --stick-fault ends the run after this frame's outputs are taken.
    powerCut = machine.stick().PowerCut();
    const bool last = frame == plan.frames - 1 || closed || powerCut;
    // Outputs are taken after the frame runs up to its vertical blank and before Vblank completes
    // it.
    if (auto failure = outputs.Take(machine, frame, last, window.get())) return fail(*failure);
    machine.Vblank();
    if (last) {
      lastFrame = frame;
      break;
    }
    // Waits only when another frame follows.
    if (window) window->WaitForFrameEnd();
  }
  machine.Shutdown();
  // The window is closed before the report lines are written.
  window.reset();

  out << "ran frames 0 to " << lastFrame << "\n";
  if (powerCut) {
    out << "the stick lost power in frame " << lastFrame
        << " (--stick-fault); the run ends there, and the stick keeps what it held then\n";
  }
  // Outputs are finished only after shutdown; a failure here still ends the run with its failure
  // status although every frame ran.
  if (auto failure = outputs.Finish()) return fail(*failure);
  if (recorder) {
    // The recording covers frames 0 to lastFrame, so lastFrame + 1 frames.
    if (const std::string message = recorder->Finish(lastFrame + 1); !message.empty()) {
      return fail({kExitBadInput, message});
    }
    out << "recorded the input of " << lastFrame + 1 << " frame(s) to " << options.record << "\n";
  }
  for (const auto& module : machine.modules()) out << DescribeModule(*module) << "\n";
  // The stick listing is printed only for the built-in demo: no input script and no window.
  if (options.input.empty() && !options.window) {
    out << "the stick " << stick.string() << " now shows: " << ListStickFolders(stick) << "\n";
  }
  const bool faulted = std::any_of(machine.modules().begin(), machine.modules().end(),
                                   [](const auto& module) { return !module->fault.empty(); });
  // A module fault takes precedence over baseline differences in the exit status.
  if (faulted) return kExitModuleFailed;
  return outputs.AnyDiffers() ? kExitDiffers : kExitRan;
}

}  // namespace

int RunPluginHost(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  auto parsed = ParseCommandLine(argc, argv, out, err);
  // An int from the parser is returned as the exit status, and nothing is run.
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const RunOptions& options = std::get<RunOptions>(parsed);
  // --inspect examines one module and runs no frames.
  if (!options.inspect.empty()) return InspectModule(options.inspect, out, err);
  return Run(options, out, err);
}
