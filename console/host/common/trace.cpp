#include "common/trace.h"

#include <cstdio>

#include "console/errors.h"

namespace host {

namespace {
std::string Hex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

std::string Quote(const char* text) {
  if (text == nullptr) return "null";
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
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
  return quoted + "\"";
}

std::string FrameLabel(int frame) { return frame < 0 ? "boot" : "frame " + std::to_string(frame); }
}  // namespace

std::string TraceArgument::Formatted() const {
  switch (kind) {
    case Kind::kText:
      return Quote(text);
    case Kind::kInt:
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
  if (result >= 0) return std::to_string(result);
  std::string text = Hex(static_cast<std::uint32_t>(result));
  for (const ErrorName& error : kErrorNames) {
    if (error.code == result) return text + " (" + error.name + ")";
  }
  return text;
}

void Trace::Record(int frame, std::string_view module, std::string_view service,
                   std::span<const TraceArgument> arguments, int result) {
  if (!sink_) return;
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

void Trace::Note(int frame, std::string_view what) {
  if (sink_) sink_(FrameLabel(frame) + " " + std::string(what));
}

}  // namespace host
