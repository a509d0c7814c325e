// The checked values of a run's options: how long it runs, what it captures and animates.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "command/frame_selection.h"
#include "command/run_options.h"
#include "input/input_script.h"
#include "run/run_failure.h"

struct RunPlan {
  int frames = 0;
  std::uint64_t instructionLimit = 0;
  int startLimit = 0;
  std::optional<std::uint64_t> stickSize;  // bytes; the host's disk alone when not given
  int scale = 0;
  int busyEngineFrames = 0;     // frames the foreground holds each of its lists open
  std::int64_t clockStart = 0;  // the console clock at boot, seconds since 1970
  int batteryPercent = 100;
  std::set<std::string> traceFamilies;
  FrameSelection captureFrames;
  bool captureLast = false;  // capture the frame the run ends with, however it ends
  FrameSelection animateFrames;
};

// The plan, or why the options cannot make one; nothing is written but the capture folder, and
// that only once the run's files are known to be distinct.
std::variant<RunPlan, Failure> MakePlan(const RunOptions& options, const InputScript& script);
