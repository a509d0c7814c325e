// The record of console service calls: one line per call that changes something or fails (or
// per call, when every call is traced), naming the module that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// One argument of a traced call, kept as it came: it is formatted only when a line is written.
struct TraceArgument {
  enum class Kind { kText, kInt, kWord };
  TraceArgument(const char* text) : kind(Kind::kText), text(text) {}  // NOLINT: quoted, or null
  TraceArgument(int value)
      : kind(Kind::kInt), value(static_cast<std::uint32_t>(value)) {}      // NOLINT
  TraceArgument(std::uint32_t value) : kind(Kind::kWord), value(value) {}  // NOLINT: hexadecimal
  std::string Formatted() const;

  Kind kind;
  const char* text = nullptr;  // valid during the call it belongs to
  std::uint32_t value = 0;
};

// What one run writes is bounded: a text argument is shown up to kLongestTextShown bytes, then
// its length, and at most kMostCallsPerFrame calls are traced a frame, the rest counted and said
// when the frame ends.
class Trace {
 public:
  using Sink = std::function<void(const std::string& line)>;
  // Whether calls of the service are traced.
  using CallFilter = std::function<bool(std::string_view service)>;

  static constexpr std::size_t kLongestTextShown = 128;
  static constexpr int kMostCallsPerFrame = 1000;

  void SetSink(Sink sink) { sink_ = std::move(sink); }
  // Only calls the filter keeps are traced, and counted against the frame's most.
  void SetCallFilter(CallFilter filter) { filter_ = std::move(filter); }

  // `frame` is -1 while the modules are being started; `module` is the calling module's file
  // name, empty when no module made the call.
  void Record(int frame, std::string_view module, std::string_view service,
              std::span<const TraceArgument> arguments, int result);
  // Faults of the graphics engine and other events that are not a single call.
  void Note(int frame, std::string_view what);
  // The frame ends: the calls left out of it, if any, are said.
  void EndFrame();

 private:
  // A line of `frame` comes: the frame before it ends first.
  void EnterFrame(int frame);

  Sink sink_;
  CallFilter filter_;
  int frame_ = -1;
  int callsInFrame_ = 0;
  std::uint64_t leftOut_ = 0;
};

std::string FormatResult(int result);

}  // namespace host
