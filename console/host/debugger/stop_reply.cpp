/*
 * Builds the reply gdb gets when the machine stops. An exit code ends the reply at once as "W"
 * plus two hex digits. Otherwise the reply is "T" with the signal, then the watch, thread and
 * library fields, each only when present, in that order.
 */
#include "debugger/stop_reply.h"

#include <cstdio>

namespace host::debugger {
namespace {

std::string WatchField(BreakpointKind kind, std::uint32_t address) {
  char hex[12];
  // Lowercase hex without leading zeros, e.g. 0x80001000 as "80001000"; the two breakpoint kinds
  // leave it unused.
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(address));
  switch (kind) {
    case BreakpointKind::kSoftware:
      return "swbreak:;";
    case BreakpointKind::kHardware:
      return "hwbreak:;";
    case BreakpointKind::kWrite:
      return "watch:" + std::string(hex) + ";";
    case BreakpointKind::kRead:
      return "rwatch:" + std::string(hex) + ";";
    case BreakpointKind::kAccess:
      return "awatch:" + std::string(hex) + ";";
  }
  return {};
}

}  // namespace

std::string StopReply(const StopEvent& event, int thread) {
  char text[32];
  if (event.exitCode) {
    // Only the low byte is sent: an exit code of -1 gives "Wff", and one of 256 gives "W00".
    std::snprintf(text, sizeof text, "W%02x", static_cast<unsigned>(*event.exitCode) & 0xFFu);
    return text;
  }
  std::snprintf(text, sizeof text, "T%02x", static_cast<unsigned>(event.signal));
  std::string reply = text;
  if (event.watch) reply += WatchField(*event.watch, event.watchAddress);
  // Thread 0 or a negative thread adds no thread field.
  if (thread > 0) {
    std::snprintf(text, sizeof text, "thread:%x;", static_cast<unsigned>(thread));
    reply += text;
  }
  if (event.librariesChanged) reply += "library:;";
  return reply;
}

}  // namespace host::debugger
