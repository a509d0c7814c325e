/*
 * Checks a run's raw options and turns them into a RunPlan, or into the first Failure found.
 * MakePlan runs PathClash and then three passes that fill the plan in place. PlanNumbers parses
 * counts and limits. PlanFrames resolves --at and --animate-at against the frame count and makes
 * the capture folder. PlanFiles checks the trace, profile, record and animation outputs. Each pass
 * returns at its first problem, so the order of checks decides which message is shown. Failures
 * built here use kExitBadInput.
 */
#include "command/run_plan.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <optional>

#include "command/clock_start.h"
#include "command/quoted_text.h"
#include "command/service_families.h"
#include "machine/machine.h"
#include "output/animation_file.h"
#include "output/output_file.h"
#include "output/path_clash.h"
#include "run/plugin_host.h"

namespace fs = std::filesystem;

namespace {

// Frames run after the last change of the script, so its last effect can be seen.
constexpr int kFramesAfterScript = 90;
// Window pixels per console pixel when --scale is not given.
constexpr std::uint64_t kDefaultScale = 2;
// Frames a busy game may keep the engine behind at most: a second's worth.
constexpr std::uint64_t kMostBusyFrames = 60;
// Window pixels per console pixel at most: 16 times 480 is wider than any screen.
constexpr std::uint64_t kLargestScale = 16;

// A whole number from `smallest` to `largest`, digits only.
std::optional<std::uint64_t> ParseWholeNumber(const std::string& text, std::uint64_t largest,
                                              std::uint64_t smallest) {
  // from_chars takes digits only. A sign, a space or a value too big for 64 bits is an error, and
  // trailing text leaves stop short, so "12x" fails.
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size() || value < smallest ||
      value > largest) {
    return std::nullopt;
  }
  return value;
}

// A whole number from `smallest` to `largest` given for option `name`, or `fallback` when not
// given.
std::variant<std::uint64_t, Failure> NumberOption(const std::string& name, const std::string& text,
                                                  std::uint64_t largest, std::uint64_t fallback,
                                                  std::uint64_t smallest = 1) {
  // An option not given takes the fallback, which is not range-checked.
  if (text.empty()) return fallback;
  const auto parsed = ParseWholeNumber(text, largest, smallest);
  if (!parsed) {
    // Example: --battery abc gives "--battery must be a whole number from 0 to 100, not "abc"".
    return Failure{kExitBadInput, name + " must be a whole number from " +
                                      std::to_string(smallest) + " to " + std::to_string(largest) +
                                      ", not " + Quoted(text)};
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
  // A parsed selection holds at least one range, and its ranges are sorted and apart, so the last
  // range's end is the highest frame selected.
  const int last = selected.ranges().back().last;
  // Example: a 300-frame run allows frames up to 299, so --at 0,300 fails naming 300 and 299.
  if (last >= frames) {
    return Failure{kExitBadInput, name + ": frame " + std::to_string(last) +
                                      " is past the last frame of the run, " +
                                      std::to_string(frames - 1)};
  }
  return selected;
}

// The first entry of the capture folder that a capture or its marks would replace and that is
// not a file, or nothing.
std::optional<Failure> CaptureFolderProblem(const std::string& folder) {
  std::error_code error;
  // Given an error code, a missing or unreadable folder yields no entries rather than throwing.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Only frame-*.png names are looked at; other entries are left alone.
    if (!name.starts_with("frame-") || !name.ends_with(".png")) continue;
    if (std::string problem = OutputFileProblem(entry.path().string()); !problem.empty()) {
      return Failure{kExitBadInput, "--capture: " + problem};
    }
  }
  return std::nullopt;
}

std::optional<Failure> PlanNumbers(const RunOptions& options, const InputScript& script,
                                   RunPlan& plan) {
  // Example: a script whose last change is at frame 210 gives 300 frames. A negative last frame
  // counts as 0, and the sum is done in 64 bits and capped at INT_MAX.
  const int scriptFrames = static_cast<int>(std::min<long long>(
      std::max(script.LastFrame(), 0) + static_cast<long long>(kFramesAfterScript), INT_MAX));
  // A live run without --frames lasts until the player ends it.
  const bool playerEnds = options.window && options.frames.empty();
  // The default smallest of 1 rejects --frames 0, and a largest of INT_MAX keeps the cast to int
  // below exact.
  const auto frames =
      NumberOption("--frames", options.frames, INT_MAX, playerEnds ? INT_MAX : scriptFrames);
  if (auto* failure = std::get_if<Failure>(&frames)) return *failure;
  plan.frames = static_cast<int>(std::get<std::uint64_t>(frames));
  const auto limit = NumberOption("--instruction-limit", options.instructionLimit, UINT64_MAX,
                                  host::Machine::kDefaultInstructionLimit);
  if (auto* failure = std::get_if<Failure>(&limit)) return *failure;
  plan.instructionLimit = std::get<std::uint64_t>(limit);
  const auto startLimit =
      NumberOption("--start-limit", options.startLimit, INT_MAX, host::Machine::kDefaultStartLimit);
  if (auto* failure = std::get_if<Failure>(&startLimit)) return *failure;
  plan.startLimit = static_cast<int>(std::get<std::uint64_t>(startLimit));
  if (!options.stickSize.empty()) {
    // This is called only when a size is given, so the fallback of 0 is never used and stickSize
    // stays empty otherwise. Sizes start at 1.
    const auto size = NumberOption("--stick-size", options.stickSize, UINT64_MAX, 0);
    if (auto* failure = std::get_if<Failure>(&size)) return *failure;
    plan.stickSize = std::get<std::uint64_t>(size);
  }
  // From 0, the default, up to 60 frames.
  const auto busy = NumberOption("--busy-engine", options.busyEngine, kMostBusyFrames, 0);
  if (auto* failure = std::get_if<Failure>(&busy)) return *failure;
  plan.busyEngineFrames = static_cast<int>(std::get<std::uint64_t>(busy));
  // Checked after the number, so a bad value is reported before this conflict.
  if (plan.busyEngineFrames > 0 && options.picture == "none") {
    return Failure{kExitBadInput, "--busy-engine needs the foreground program: not --picture none"};
  }
  // The default stands unless --clock-start is given and parses.
  plan.clockStart = host::Machine::kDefaultClockStart;
  if (!options.clockStart.empty()) {
    const auto start = ParseClockStart(options.clockStart);
    if (!start) {
      return Failure{kExitBadInput,
                     "--clock-start needs a date from 1970 to 2037 as "
                     "YYYY-MM-DDTHH:MM:SS, not " +
                         Quoted(options.clockStart)};
    }
    plan.clockStart = *start;
  }
  // A flat battery, 0%, is a charge the plug-ins may be shown.
  const auto battery = NumberOption("--battery", options.battery, 100, 100, 0);
  if (auto* failure = std::get_if<Failure>(&battery)) return *failure;
  plan.batteryPercent = static_cast<int>(std::get<std::uint64_t>(battery));
  // The range is checked before the --window requirement, so --scale 99 without --window reports
  // the range.
  const auto scale = NumberOption("--scale", options.scale, kLargestScale, kDefaultScale);
  if (auto* failure = std::get_if<Failure>(&scale)) return *failure;
  plan.scale = static_cast<int>(std::get<std::uint64_t>(scale));
  if (!options.scale.empty() && !options.window) {
    return Failure{kExitBadInput, "--scale needs --window"};
  }
  if (!options.expect.empty() && playerEnds) {
    return Failure{kExitBadInput,
                   "--expect with --window needs --frames N: a baseline is for a known frame"};
  }
  return std::nullopt;
}

std::optional<Failure> PlanFiles(const RunOptions& options, RunPlan& plan) {
  // The family list is parsed before --trace is required, so a bad name is reported first.
  if (!options.traceOnly.empty()) {
    auto parsed = ParseServiceFamilies(options.traceOnly);
    if (auto* message = std::get_if<std::string>(&parsed)) {
      return Failure{kExitBadInput, "--trace-only: " + *message};
    }
    plan.traceFamilies = std::get<std::set<std::string>>(std::move(parsed));
    if (options.trace.empty()) return Failure{kExitBadInput, "--trace-only needs --trace FILE"};
  }
  // A trace of - skips the output-file check, while --profile and --record reject -.
  if (!options.trace.empty() && options.trace != "-") {
    if (std::string problem = OutputFileProblem(options.trace); !problem.empty()) {
      return Failure{kExitBadInput, "--trace: " + problem};
    }
  }
  if (options.traceAll && options.trace.empty()) {
    return Failure{kExitBadInput, "--trace-all needs --trace FILE"};
  }
  if (!options.profile.empty()) {
    if (options.profile == "-") return Failure{kExitBadInput, "--profile needs a file, not -"};
    if (std::string problem = OutputFileProblem(options.profile); !problem.empty()) {
      return Failure{kExitBadInput, "--profile: " + problem};
    }
  }
  if (!options.record.empty()) {
    if (options.record == "-") return Failure{kExitBadInput, "--record needs a file, not -"};
    if (std::string problem = OutputFileProblem(options.record); !problem.empty()) {
      return Failure{kExitBadInput, "--record: " + problem};
    }
  }
  if (!options.animate.empty()) {
    std::string problem = AnimationKindProblem(options.animate);
    // The file is checked only once the animation kind is accepted, so the message names the first
    // problem.
    if (problem.empty()) problem = OutputFileProblem(options.animate);
    if (!problem.empty()) return Failure{kExitBadInput, "--animate: " + problem};
  }
  return std::nullopt;
}

std::optional<Failure> PlanFrames(const RunOptions& options, RunPlan& plan) {
  // Options that need another option are checked before anything is parsed or created.
  if (!options.at.empty() && options.capture.empty()) {
    return Failure{kExitBadInput, "--at needs --capture DIR"};
  }
  if (!options.animateAt.empty() && options.animate.empty()) {
    return Failure{kExitBadInput, "--animate-at needs --animate FILE"};
  }
  if (!options.expect.empty()) {
    if (options.capture.empty()) return Failure{kExitBadInput, "--expect needs --capture DIR"};
    std::error_code error;
    // The baseline folder must already exist; the capture folder, below, may be created.
    if (!fs::is_directory(options.expect, error)) {
      return Failure{kExitBadInput, options.expect + ": the baseline folder does not exist"};
    }
  }
  if (!options.capture.empty()) {
    if (options.at.empty()) {
      plan.captureLast = true;
    } else {
      // Bounds --at by plan.frames, so PlanNumbers must have run first.
      auto selected = SelectFrames("--at", options.at, plan.frames);
      if (auto* failure = std::get_if<Failure>(&selected)) return *failure;
      plan.captureFrames = std::get<FrameSelection>(std::move(selected));
    }
    std::error_code error;
    // Errors here are not returned; the directory and write-access test that follows decides.
    fs::create_directories(options.capture, error);
    if (!fs::is_directory(options.capture) || access(options.capture.c_str(), W_OK) != 0) {
      return Failure{kExitBadInput, options.capture + ": cannot write captures there"};
    }
    // Both folders exist by now, so equivalent compares them as folders on disk rather than as
    // spellings of a path.
    if (!options.expect.empty() && fs::equivalent(options.capture, options.expect, error)) {
      return Failure{kExitBadInput,
                     "--capture and --expect name the same folder, " + options.capture +
                         ": the captures would replace their baselines; capture into another"};
    }
    // Runs only after the folder exists and is known to be distinct from the baselines.
    if (auto failure = CaptureFolderProblem(options.capture)) return failure;
  }
  if (!options.animate.empty()) {
    if (options.animateAt.empty()) {
      // Without --animate-at every frame of the run is animated; when the player ends the run,
      // this covers 0 to INT_MAX - 1.
      plan.animateFrames.Add(0, plan.frames - 1);
    } else {
      auto selected = SelectFrames("--animate-at", options.animateAt, plan.frames);
      if (auto* failure = std::get_if<Failure>(&selected)) return *failure;
      plan.animateFrames = std::get<FrameSelection>(std::move(selected));
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<RunPlan, Failure> MakePlan(const RunOptions& options, const InputScript& script) {
  RunPlan plan;
  // Before anything is made: an output must replace no input and no other output.
  if (auto failure = PathClash(options)) return *failure;
  // PlanNumbers sets plan.frames, which PlanFrames checks selections against.
  if (auto failure = PlanNumbers(options, script, plan)) return *failure;
  // Frames first: it makes the capture folder, where an animation may go.
  if (auto failure = PlanFrames(options, plan)) return *failure;
  if (auto failure = PlanFiles(options, plan)) return *failure;
  return plan;
}
