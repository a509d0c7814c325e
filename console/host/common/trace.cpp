/*
 * Writes trace lines through a sink, one line per recorded call and one per note, each labelled
 * with its frame. A call passes the filter first and then counts toward the current frame's limit.
 * Calls over the limit are only counted, and the count is written by EndFrame, which also runs
 * when a line from a new frame arrives. Nothing is written while no sink is set.
 */
#include "common/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/errors.h"

namespace host {

namespace {
// Unpadded uppercase hex, for example 0x8001, unlike the zero-padded form in hex_text.h.
std::string Hex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

// A long text is cut after Trace::kLongestTextShown bytes, its length said after the quotes:
// "ms0:/aaaa"... (1023 bytes).
std::string Quote(const char* text) {
  if (text == nullptr) return "null";
  const std::size_t length = std::strlen(text);
  const char* const end = text + std::min(length, Trace::kLongestTextShown);
  std::string quoted = "\"";
  for (const char* c = text; c != end; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    // Quotes and backslashes are escaped so the quoted text cannot close early.
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += *c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += *c;
    }
  }
  quoted += '"';
  if (end != text + length) quoted += "... (" + std::to_string(length) + " bytes)";
  return quoted;
}

// Frame -1 is labelled "boot", and any other frame by its number.
std::string FrameLabel(int frame) { return frame < 0 ? "boot" : "frame " + std::to_string(frame); }
}  // namespace

std::string TraceArgument::Formatted() const {
  switch (kind) {
    case Kind::kText:
      return Quote(text);
    case Kind::kInt:
      // Casts back to int so that a negative argument prints with its sign.
      return std::to_string(static_cast<int>(value));
    case Kind::kWord:
      break;
  }
  return Hex(value);
}

namespace {

struct ErrorName {
  int code;
  const char* name;
};

constexpr ErrorName kErrorNames[] = {
    {kErrorIo, "I/O error"},
    {kErrorNotFound, "no such file"},
    {kErrorBadDescriptor, "bad file descriptor"},
    {kErrorAccess, "access denied"},
    {kErrorExists, "already exists"},
    {kErrorNoDevice, "no stick"},
    {kErrorNotDirectory, "not a folder"},
    {kErrorIsDirectory, "is a folder"},
    {kErrorInvalid, "invalid argument"},
    {kErrorTooManyFiles, "too many open files"},
    {kErrorNoSpace, "stick full"},
    {kErrorFileTooLarge, "file too large"},
    {kErrorReadOnly, "write-protected"},
    {kErrorNameTooLong, "name too long"},
    {kErrorKernelNoContext, "no thread to act for"},
    {kErrorIllegalAddress, "bad address"},
    {kErrorIllegalPriority, "bad priority"},
    {kErrorIllegalStackSize, "bad stack size"},
    {kErrorUnknownThread, "no such thread"},
    {kErrorNotDormant, "thread already started"},
    {kErrorIllegalArgument, "bad argument"},
};

}  // namespace

std::string FormatResult(int result) {
  // A negative result is shown as its 32-bit hex pattern and, when it appears in kErrorNames, its
  // name. For example, -1 gives 0xFFFFFFFF with no name.
  if (result >= 0) return std::to_string(result);
  std::string text = Hex(static_cast<std::uint32_t>(result));
  for (const ErrorName& error : kErrorNames) {
    if (error.code == result) return text + " (" + error.name + ")";
  }
  return text;
}

void Trace::Record(int frame, std::string_view module, std::string_view service,
                   std::span<const TraceArgument> arguments, int result) {
  // The filter is checked before EnterFrame, so a filtered call neither counts nor ends a frame.
  if (!sink_ || (filter_ && !filter_(service))) return;
  EnterFrame(frame);
  // The call after the 1000th in a frame is only counted, from here until the frame changes.
  if (callsInFrame_ >= kMostCallsPerFrame) {
    ++leftOut_;
    return;
  }
  ++callsInFrame_;
  std::string line = FrameLabel(frame) + " ";
  if (!module.empty()) line += std::string(module) + ": ";
  line += std::string(service) + "(";
  bool first = true;
  for (const TraceArgument& argument : arguments) {
    if (!first) line += ", ";
    line += argument.Formatted();
    first = false;
  }
  line += ") = " + FormatResult(result);
  sink_(line);
}

// Notes are neither filtered nor limited, but they still end the frame before them.
void Trace::Note(int frame, std::string_view what) {
  if (!sink_) return;
  EnterFrame(frame);
  sink_(FrameLabel(frame) + " " + std::string(what));
}

void Trace::EnterFrame(int frame) {
  if (frame == frame_) return;
  EndFrame();
  frame_ = frame;
}

void Trace::EndFrame() {
  // The summary carries the label of the frame that is ending. The counters are then reset for the
  // next frame.
  if (leftOut_ > 0 && sink_) {
    sink_(FrameLabel(frame_) + " trace: " + std::to_string(leftOut_) +
          " more calls left out, at most " + std::to_string(kMostCallsPerFrame) +
          " are traced a frame");
  }
  callsInFrame_ = 0;
  leftOut_ = 0;
}

}  // namespace host
