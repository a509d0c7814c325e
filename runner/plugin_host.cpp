#include "plugin_host.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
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

#include "baseline.h"
#include "capture_writer.h"
#include "demo_script.h"
#include "demo_stick.h"
#include "file_bytes.h"
#include "foreground.h"
#include "frame_selection.h"
#include "input_script.h"
#include "inspect.h"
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
constexpr const char* kDemoStick = "demo-stick";
// A message names its input in short excerpts; this bounds what a message can grow to anyway.
constexpr std::size_t kLongestMessage = 600;
// The modules plugin-host runs unless told otherwise: the console modules beside it.
constexpr const char* kDefaultModuleExtension = ".prx";

struct Options {
  std::optional<std::string> stick;
  std::vector<std::string> plugins;
  std::string input;
  std::string frames;  // checked by hand, for a plain message
  std::string capture;
  std::string at;
  std::string picture;
  std::string trace;
  std::string pictureFormat = "8888";
  std::string inspect;
  std::string instructionLimit;
  std::string traceOnly;
  std::vector<std::string> stickFaults;
  bool screenText = false;
  std::string expect;
};

// A whole number from 1 to `largest`, digits only.
std::optional<std::uint64_t> ParseWholeNumber(const std::string& text, std::uint64_t largest) {
  std::uint64_t value = 0;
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
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

// Where the default modules are: beside plugin-host in a build, in share/plugin-host/modules of
// the prefix it is installed into.
fs::path DefaultModuleFolder() {
  const fs::path installed = ExecutableFolder() / ".." / "share" / "plugin-host" / "modules";
  std::error_code error;
  return fs::is_directory(installed, error) ? installed.lexically_normal() : ExecutableFolder();
}

std::vector<std::string> DefaultModules() {
  std::vector<std::string> plugins;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(DefaultModuleFolder(), error)) {
    if (entry.path().extension() != kDefaultModuleExtension || !entry.is_regular_file(error)) {
      continue;
    }
    plugins.push_back(entry.path().string());
  }
  std::sort(plugins.begin(), plugins.end());
  return plugins;
}

std::variant<InputScript, Failure> LoadInput(const Options& options) {
  std::string text = kDemoScript;
  std::string source = "built-in demo script";
  if (options.input == "-") {
    // Read whole, with the same bound as a file.
    std::string content;
    char block[4096];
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
    text.assign(bytes.begin(), bytes.end());
    source = options.input;
  }
  auto parsed = ParseInputScript(text, source);
  if (auto* message = std::get_if<std::string>(&parsed)) return Failure{kExitBadInput, *message};
  return std::get<InputScript>(std::move(parsed));
}

std::variant<host::Picture, Failure> LoadPicture(const Options& options) {
  if (options.picture.empty()) return TestPattern();
  auto image = ReadPng(options.picture);
  if (auto* message = std::get_if<std::string>(&image)) return Failure{kExitBadInput, *message};
  return FitToScreen(std::get<RgbImage>(image));
}

std::optional<Failure> PrepareStick(const Options& options, fs::path& stick) {
  std::error_code error;
  if (options.stick && options.stick->empty()) {
    return Failure{kExitBadInput, "--stick needs the name of a folder"};
  }
  if (options.stick) {
    stick = *options.stick;
    if (!fs::is_directory(stick, error)) {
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

host::PixelFormat PixelFormatNamed(const std::string& name) {
  if (name == "5650") return host::PixelFormat::k5650;
  if (name == "5551") return host::PixelFormat::k5551;
  if (name == "4444") return host::PixelFormat::k4444;
  return host::PixelFormat::k8888;
}

std::string DescribeModule(const host::Module& module) {
  const std::string name = fs::path(module.path).filename().string();
  const std::string info = "\"" + std::string(module.info.name) + "\" " +
                           std::to_string(module.info.versionMajor) + "." +
                           std::to_string(module.info.versionMinor);
  if (!module.fault.empty()) return name + ": " + info + " " + module.fault;
  if (!module.unloadRequested) return name + ": " + info + " loaded";
  if (module.unloadedFrame < 0) return name + ": " + info + " unloaded itself while starting";
  return name + ": " + info + " unloaded itself in frame " + std::to_string(module.unloadedFrame);
}

std::string CaptureName(int frame, const char* suffix = "") {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06d%s.png", frame, suffix);
  return name;
}

void PrintScreenText(std::ostream& out, int frame, const host::Picture& shown) {
  constexpr int kRows = host::kScreenHeight / 8;
  for (int row = 0; row < kRows; ++row) {
    const std::string text = RowTextShown(shown, row);
    if (!text.empty()) out << "frame " << frame << " row " << row << ": " << text << "\n";
  }
}

// Whether the capture matches its baseline; a line says how it does not, and a picture marks it.
std::variant<bool, Failure> CheckBaseline(const Options& options, int frame,
                                          const host::Picture& shown, std::ostream& out) {
  const fs::path baseline = fs::path(options.expect) / CaptureName(frame);
  std::error_code error;
  if (!fs::exists(baseline, error)) {
    out << "frame " << frame << ": no baseline " << baseline.string() << "\n";
    return false;
  }
  auto read = ReadPng(baseline.string());
  if (auto* message = std::get_if<std::string>(&read)) return Failure{kExitBadInput, *message};
  const RgbImage& image = std::get<RgbImage>(read);
  if (image.width != host::kScreenWidth || image.height != host::kScreenHeight) {
    return Failure{kExitBadInput, baseline.string() + ": a baseline must be 480 x 272"};
  }
  const host::Picture expected = FitToScreen(image);
  const auto difference = ComparePictures(expected, shown);
  if (!difference) return true;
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

int Run(const Options& options, std::ostream& out, std::ostream& err) {
  auto fail = [&](const Failure& failure) {
    err << "plugin-host: " << Escaped(failure.message, kLongestMessage) << "\n";
    return failure.status;
  };
  auto input = LoadInput(options);
  if (auto* failure = std::get_if<Failure>(&input)) return fail(*failure);
  const InputScript& script = std::get<InputScript>(input);

  int frames = static_cast<int>(std::min<long long>(
      std::max(script.LastFrame(), 0) + static_cast<long long>(kFramesAfterScript), INT_MAX));
  if (!options.frames.empty()) {
    const auto parsed = ParseWholeNumber(options.frames, INT_MAX);
    if (!parsed) {
      return fail({kExitBadInput, "--frames must be a whole number from 1 to " +
                                      std::to_string(INT_MAX) + ", not " + Quoted(options.frames)});
    }
    frames = static_cast<int>(*parsed);
  }
  std::uint64_t instructionLimit = host::Machine::kDefaultInstructionLimit;
  if (!options.instructionLimit.empty()) {
    const auto parsed = ParseWholeNumber(options.instructionLimit, UINT64_MAX);
    if (!parsed) {
      return fail({kExitBadInput, "--instruction-limit must be a whole number from 1 to " +
                                      std::to_string(UINT64_MAX) + ", not " +
                                      Quoted(options.instructionLimit)});
    }
    instructionLimit = *parsed;
  }
  std::set<std::string> traceFamilies;
  if (!options.traceOnly.empty()) {
    auto parsed = ParseServiceFamilies(options.traceOnly);
    if (auto* message = std::get_if<std::string>(&parsed)) {
      return fail({kExitBadInput, "--trace-only: " + *message});
    }
    traceFamilies = std::get<std::set<std::string>>(std::move(parsed));
    if (options.trace.empty()) return fail({kExitBadInput, "--trace-only needs --trace FILE"});
  }

  FrameSelection captureFrames;
  if (!options.at.empty() && options.capture.empty()) {
    return fail({kExitBadInput, "--at needs --capture DIR"});
  }
  if (!options.expect.empty()) {
    if (options.capture.empty()) return fail({kExitBadInput, "--expect needs --capture DIR"});
    std::error_code error;
    if (!fs::is_directory(options.expect, error)) {
      return fail({kExitBadInput, options.expect + ": the baseline folder does not exist"});
    }
  }
  if (!options.capture.empty()) {
    if (options.at.empty()) {
      captureFrames.Add(frames - 1, frames - 1);
    } else {
      auto selection = ParseFrameSelection(options.at);
      if (auto* message = std::get_if<std::string>(&selection)) {
        return fail({kExitBadInput, "--at: " + *message});
      }
      captureFrames = std::get<FrameSelection>(std::move(selection));
      const int last = captureFrames.ranges().back().last;
      if (last >= frames) {
        return fail({kExitBadInput, "--at: frame " + std::to_string(last) +
                                        " is past the last frame of the run, " +
                                        std::to_string(frames - 1)});
      }
    }
    std::error_code error;
    fs::create_directories(options.capture, error);
    if (!fs::is_directory(options.capture) || access(options.capture.c_str(), W_OK) != 0) {
      return fail({kExitBadInput, options.capture + ": cannot write captures there"});
    }
  }

  std::optional<host::Picture> picture;
  if (options.picture != "none") {
    auto loaded = LoadPicture(options);
    if (auto* failure = std::get_if<Failure>(&loaded)) return fail(*failure);
    picture = std::get<host::Picture>(std::move(loaded));
  }

  std::ofstream traceFile;
  if (!options.trace.empty() && options.trace != "-") {
    traceFile.open(options.trace);
    if (!traceFile) return fail({kExitBadInput, options.trace + ": cannot write the trace"});
  }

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
  if (plugins.empty()) {
    return fail({kExitModuleFailed, "no plug-ins in " + DefaultModuleFolder().string()});
  }

  host::Machine machine;
  machine.InsertStick(stick);
  for (const StickFault& fault : faults) ApplyStickFault(machine.stick(), fault);
  machine.SetInstructionLimit(instructionLimit);
  if (!options.trace.empty()) {
    std::ostream& sink = options.trace == "-" ? err : traceFile;
    machine.trace().SetSink([&sink, &traceFamilies](const std::string& line) {
      // Lines that record no call (faults, unloads) always stay.
      const std::string family = FamilyOfTraceLine(line);
      if (traceFamilies.empty() || family.empty() || traceFamilies.contains(family)) {
        sink << line << "\n";
      }
    });
  }
  machine.SetInput([&script](int frame) { return script.ButtonsAt(frame); });
  std::optional<ForegroundProgram> foreground;
  if (picture) {
    foreground.emplace(std::move(*picture), PixelFormatNamed(options.pictureFormat));
    foreground->Boot(machine);
    machine.SetForeground([&foreground](host::Machine& m) { foreground->DrawFrame(m); });
  }
  for (const std::string& plugin : plugins) {
    const host::LoadOutcome outcome = machine.LoadModule(plugin);
    if (outcome.module == nullptr) return fail({kExitModuleFailed, "cannot load " + outcome.error});
  }

  int lastFrame = frames - 1;
  CaptureWriter captures;
  int differing = 0;
  for (int frame = 0; frame < frames; ++frame) {
    machine.RunFrameUntilVblank();
    if (captureFrames.Contains(frame)) {
      const std::string message =
          captures.Capture(machine, (fs::path(options.capture) / CaptureName(frame)).string());
      if (!message.empty()) return fail({kExitBadInput, message});
      if (options.screenText || !options.expect.empty()) {
        const host::Picture shown = machine.DisplayedPicture();
        if (options.screenText) PrintScreenText(out, frame, shown);
        if (!options.expect.empty()) {
          auto checked = CheckBaseline(options, frame, shown, out);
          if (auto* failure = std::get_if<Failure>(&checked)) return fail(*failure);
          differing += std::get<bool>(checked) ? 0 : 1;
        }
      }
    }
    machine.Vblank();
    if (machine.stick().PowerCut()) {
      lastFrame = frame;
      break;
    }
  }
  machine.Shutdown();
  if (const std::string message = captures.Finish(); !message.empty()) {
    return fail({kExitBadInput, message});
  }

  out << "ran frames 0 to " << lastFrame << "\n";
  if (lastFrame < frames - 1) {
    out << "the stick lost power in frame " << lastFrame
        << " (--stick-fault); the run ends there, and the stick keeps what it held then\n";
  }
  if (!captureFrames.Empty()) {
    out << "wrote " << captureFrames.CountBelow(lastFrame + 1) << " capture(s) to "
        << options.capture << "\n";
  }
  for (const auto& module : machine.modules()) out << DescribeModule(*module) << "\n";
  if (options.input.empty()) {
    out << "the stick " << stick.string() << " now shows: " << ListStickFolders(stick) << "\n";
  }
  if (!options.expect.empty()) {
    out << differing << " of " << captureFrames.CountBelow(lastFrame + 1)
        << " capture(s) differ from " << options.expect << "\n";
  }
  const bool faulted = std::any_of(machine.modules().begin(), machine.modules().end(),
                                   [](const auto& module) { return !module->fault.empty(); });
  if (faulted) return kExitModuleFailed;
  return differing > 0 ? kExitDiffers : kExitRan;
}

}  // namespace

int RunPluginHost(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Runs PSP plug-ins on the host console: scripted input, captured frames."};
  app.name("plugin-host");
  Options options;
  app.set_version_flag("--version", "plugin-host " PLUGIN_HOST_VERSION);
  app.add_option("--stick", options.stick,
                 "Folder that plays the memory stick (ms0:/); default: demo-stick/, created with "
                 "sample folders when absent")
      ->type_name("DIR");
  app.add_option("--plugin", options.plugins,
                 "Plug-in module to load, in order; repeatable. A console module (.prx) runs on "
                 "the MIPS core, contained; a native one (.so) runs in this process as trusted "
                 "code, like any library you load; the header tells which (default: every .prx "
                 "beside plugin-host, or in share/plugin-host/modules where it is installed)")
      ->type_name("FILE");
  app.add_option("--input", options.input,
                 "Input script, - for standard input (default: the built-in demo script)")
      ->type_name("FILE");
  app.add_option("--frames", options.frames,
                 "Run frames 0 to N-1 (default: to the end of the script and 90 frames more)")
      ->type_name("N");
  app.add_option("--capture", options.capture, "Write captured frames to DIR as frame-NNNNNN.png")
      ->type_name("DIR");
  app.add_option("--at", options.at, "Frames to capture, such as 0,60,100-120 (default: the last)")
      ->type_name("LIST");
  app.add_option("--picture", options.picture,
                 "PNG the foreground program draws each frame, or none (default: a test pattern)")
      ->type_name("FILE");
  app.add_option("--picture-format", options.pictureFormat,
                 "Pixel format of the foreground program's frame buffer (default: 8888)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"8888", "5650", "5551", "4444"}));
  app.add_flag("--screen-text", options.screenText,
               "For each captured frame, print the debug screen's rows that hold text, read back "
               "from the picture: frame N row R: text");
  app.add_option("--expect", options.expect,
                 "Compare each capture with DIR/frame-NNNNNN.png; a differing frame gets "
                 "frame-NNNNNN-diff.png beside the capture and a line; exit status 3 when any "
                 "differs or has no baseline")
      ->type_name("DIR");
  app.add_option("--trace", options.trace,
                 "Write one line per console call that changes something or fails (- for stderr)")
      ->type_name("FILE");
  app.add_option("--trace-only", options.traceOnly,
                 "Trace only these service families: io, ge, display, ctrl, kernel, utils, "
                 "comma-separated")
      ->type_name("LIST");
  app.add_option("--inspect", options.inspect,
                 "Print what a module file holds (record, segments, imports, exports, "
                 "relocations) and run nothing")
      ->type_name("FILE");
  app.add_option("--stick-fault", options.stickFaults,
                 "A fault of the stick, repeatable: power-cut-after=N (the power goes after N "
                 "changes and the run ends after that frame), fail=SERVICE@K (the K-th call of "
                 "an sceIo service fails; every call without @K), write-protected, missing")
      ->type_name("FAULT");
  app.add_option("--instruction-limit", options.instructionLimit,
                 "Instructions a console module's thread may run without waiting before it is "
                 "stopped as stuck (default: " +
                     std::to_string(host::Machine::kDefaultInstructionLimit) + ")")
      ->type_name("N");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitRan;
  } catch (const CLI::CallForVersion&) {
    out << app.version() << "\n";
    return kExitRan;
  } catch (const CLI::ParseError& error) {
    err << "plugin-host: " << Escaped(error.what(), kLongestMessage) << "\n"
        << "Run with --help for more information.\n";
    return kExitBadInput;
  }
  if (!options.inspect.empty()) return InspectModule(options.inspect, out, err);
  return Run(options, out, err);
}
