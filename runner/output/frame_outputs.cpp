/*
 * FrameOutputs::Take decides for each frame whether the plan asks for a capture, an animation
 * frame or an inspection, and hands captures to CaptureWriter. For the other two it reads the
 * displayed picture once through Shown. Animate opens the animation file lazily and appends the
 * cached picture; Inspect prints screen text and checks baselines, counting the frames that
 * differ. Finish comes after the last Take: it drains the capture writer, closes the animation and
 * prints the summary lines.
 */
#include "output/frame_outputs.h"

#include <cstdio>
#include <filesystem>

#include "output/animation_file.h"
#include "output/baseline.h"
#include "output/png_file.h"
#include "output/screen_cells.h"
#include "run/foreground.h"
#include "run/plugin_host.h"

namespace fs = std::filesystem;

namespace {

// Zero-padded to six digits: frame 42 with suffix "-diff" gives frame-000042-diff.png. Larger
// frames get more digits and still fit the buffer.
std::string CaptureName(int frame, const char* suffix = "") {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06d%s.png", frame, suffix);
  return name;
}

void PrintScreenText(std::ostream& out, int frame, const host::Picture& shown) {
  // One text row for every 8 pixel rows; a row with no text prints nothing.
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
  // A baseline that is missing counts as a differing frame rather than ending the run, and so does
  // an error while looking for it, since exists then returns false.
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
  // The difference picture goes into the capture folder beside the capture, with the -diff suffix.
  const fs::path marks = fs::path(options.capture) / CaptureName(frame, "-diff");
  if (std::string message = WritePng(marks.string(), DifferenceMarks(expected, shown));
      !message.empty()) {
    return Failure{kExitWriteFailed, message};
  }
  out << "frame " << frame << ": " << difference->pixels
      << " pixel(s) differ from the baseline, in " << difference->left << "," << difference->top
      << " to " << difference->right << "," << difference->bottom << "; marked in "
      << marks.string() << "\n";
  return false;
}

}  // namespace

std::optional<Failure> FrameOutputs::Take(const host::Machine& machine, int frame, bool last) {
  // The last frame is captured when the plan asks for it, even if captureFrames does not hold it.
  const bool capture = plan_.captureFrames.Contains(frame) || (last && plan_.captureLast);
  const bool animate = !options_.animate.empty() && plan_.animateFrames.Contains(frame);
  // Screen text and baseline checks only look at captured frames.
  const bool inspect = capture && (options_.screenText || !options_.expect.empty());
  if (capture) {
    const std::string message =
        captures_.Capture(machine, (fs::path(options_.capture) / CaptureName(frame)).string());
    if (!message.empty()) return Failure{kExitWriteFailed, message};
    ++captured_;
  }
  // When only a capture is wanted, the writer reads its own copy and the cached picture is not
  // refreshed.
  if (!animate && !inspect) return std::nullopt;
  // Animate and Inspect read shown_ directly, so this refresh must come first.
  Shown(machine, frame);
  if (animate) {
    if (auto failure = Animate(frame)) return failure;
  }
  return inspect ? Inspect(frame) : std::nullopt;
}

const host::Picture& FrameOutputs::Shown(const host::Machine& machine, int frame) {
  // A second request for the same frame, from an output and then the window, skips the read.
  // shownFrame_ starts at -1, so the first request for frame 0 reads.
  if (shownFrame_ != frame) {
    machine.DisplayedPicture(shown_);
    shownFrame_ = frame;
  }
  return shown_;
}

std::optional<Failure> FrameOutputs::Animate(int frame) {
  // animation_ stays empty when opening fails, so no frame is counted.
  if (!animation_) {
    auto opened = OpenAnimation(options_.animate);
    if (auto* message = std::get_if<std::string>(&opened))
      return Failure{kExitWriteFailed, *message};
    animation_ = std::move(std::get<std::unique_ptr<AnimationWriter>>(opened));
  }
  if (const std::string message = animation_->Add(frame, shown_); !message.empty()) {
    return Failure{kExitWriteFailed, message};
  }
  ++animated_;
  return std::nullopt;
}

std::optional<Failure> FrameOutputs::Inspect(int frame) {
  if (options_.screenText) PrintScreenText(out_, frame, shown_);
  if (options_.expect.empty()) return std::nullopt;
  auto checked = CheckBaseline(options_, frame, shown_, out_);
  if (auto* failure = std::get_if<Failure>(&checked)) return *failure;
  // A matching baseline adds nothing; a missing or differing one adds one.
  differing_ += std::get<bool>(checked) ? 0 : 1;
  return std::nullopt;
}

std::optional<Failure> FrameOutputs::Finish() {
  // Captures are drained first, so the count printed next covers files that have really been
  // written.
  if (const std::string message = captures_.Finish(); !message.empty()) {
    return Failure{kExitWriteFailed, message};
  }
  if (!options_.capture.empty()) {
    out_ << "wrote " << captured_ << " capture(s) to " << options_.capture << "\n";
  }
  if (animation_) {
    std::vector<std::string> notes;
    if (const std::string message = animation_->Finish(notes); !message.empty()) {
      return Failure{kExitWriteFailed, message};
    }
    const int shown = animation_->framesShown();
    // The writer showed fewer frames than it was given, so its reason for leaving some out goes on
    // the line.
    if (shown < animated_) {
      out_ << "wrote an animation to " << options_.animate << " that shows " << shown
           << " of the run's " << animated_ << " animated frames: " << animation_->LeftOutReason()
           << "\n";
    } else {
      out_ << "wrote an animation of " << animated_ << " frame(s) to " << options_.animate << "\n";
    }
    for (const std::string& note : notes) out_ << note << "\n";
  } else if (!options_.animate.empty()) {
    out_ << "the run ended before any frame of the animation; " << options_.animate
         << " was not written\n";
  }
  if (!options_.expect.empty()) {
    // captured_ counts every capture, and ones without a baseline are among those counted as
    // differing.
    out_ << differing_ << " of " << captured_ << " capture(s) differ from " << options_.expect
         << "\n";
  }
  return std::nullopt;
}
