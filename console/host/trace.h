// The record of console service calls: one line per call that changes something or fails.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// One argument of a traced call, formatted the way a reader expects it.
struct TraceArgument {
  TraceArgument(const char* text);     // NOLINT: quoted text, or null
  TraceArgument(int value);            // NOLINT
  TraceArgument(std::uint32_t value);  // NOLINT: shown in hexadecimal
  std::string text;
};

class Trace {
 public:
  using Sink = std::function<void(const std::string& line)>;

  void SetSink(Sink sink) { sink_ = std::move(sink); }

  // `frame` is -1 while the modules are being started.
  void Record(int frame, std::string_view service, std::span<const TraceArgument> arguments,
              int result);
  // Faults of the graphics engine and other events that are not a single call.
  void Note(int frame, std::string_view what);

 private:
  Sink sink_;
};

std::string FormatResult(int result);

}  // namespace host
