// Where a run's frames go: captures, their baselines and screen text, an animation.
#pragma once

#include <memory>
#include <optional>
#include <ostream>

#include "command/run_options.h"
#include "command/run_plan.h"
#include "machine/machine.h"
#include "output/animation_writer.h"
#include "output/capture_writer.h"
#include "run/run_failure.h"

class FrameOutputs {
 public:
  FrameOutputs(const RunOptions& options, const RunPlan& plan, std::ostream& out)
      : options_(options), plan_(plan), out_(out) {}

  // Takes frame `frame`, run up to its vertical blank; `last` when the run ends with it.
  std::optional<Failure> Take(const host::Machine& machine, int frame, bool last);
  // Completes the files; the report's lines go to `out`.
  std::optional<Failure> Finish();
  bool AnyDiffers() const { return differing_ > 0; }
  // The picture displayed in `frame`, read from the machine once for every output and the window.
  const host::Picture& Shown(const host::Machine& machine, int frame);

 private:
  std::optional<Failure> Animate(int frame);
  std::optional<Failure> Inspect(int frame);

  const RunOptions& options_;
  const RunPlan& plan_;
  std::ostream& out_;
  CaptureWriter captures_;
  // Opened with the first frame it takes, so a run that shows it none leaves no file.
  std::unique_ptr<AnimationWriter> animation_;
  host::Picture shown_;
  int shownFrame_ = -1;
  long long captured_ = 0;
  long long animated_ = 0;
  int differing_ = 0;
};
