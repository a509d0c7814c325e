/*
 * Turns each gdb remote packet into a reply string and, for packets that resume the machine, a
 * Resume for the caller. Handle dispatches on the first character. Register, memory, breakpoint
 * and thread commands go through DebugTarget, and an empty string is the protocol's "not
 * supported" answer. Stopped records the stop event and the stopped thread; the '?' reply repeats
 * that event, and ResumeAt uses the thread. generalThread_ and continueThread_ hold the H
 * selections, where 0 leaves the choice to the machine.
 */
#include "debugger/gdb_commands.h"

#include <algorithm>
#include <cstdio>

#include "debugger/memory_commands.h"
#include "debugger/packet.h"
#include "debugger/protocol_hex.h"
#include "debugger/stop_reply.h"
#include "debugger/xml_documents.h"

namespace host::debugger {
namespace {

constexpr std::string_view kSupported =
    "PacketSize=4000;qXfer:features:read+;qXfer:libraries:read+;qXfer:threads:read+;swbreak+;"
    "hwbreak+;vContSupported+";

// The most document bytes one qXfer reply carries: escaped, they still fit a packet.
constexpr std::size_t kMostTransferred = kMaxPayload / 2;

std::string Error(std::string_view code) { return std::string(code); }

// 12 characters hold the 8 hex digits of any unsigned 32-bit value plus the terminator.
std::string HexNumber(unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

bool ThreadExists(DebugTarget& target, int id) {
  const auto threads = target.Threads();
  return std::any_of(threads.begin(), threads.end(),
                     [&](const ThreadInfo& thread) { return thread.id == id; });
}

// "OFF,LEN" of a document: 'm' and a part when more follows, 'l' and the rest at its end.
std::string DocumentPart(const std::string& document, std::string_view range) {
  // The range is two hex numbers, such as "0,fff"; a missing comma, a bad number or a zero length
  // is malformed.
  const std::size_t comma = range.find(',');
  if (comma == std::string_view::npos) return Error(kErrorMalformed);
  const auto offset = ParseHex32(range.substr(0, comma));
  const auto length = ParseHex32(range.substr(comma + 1));
  if (!offset || !length || *length == 0) return Error(kErrorMalformed);
  // An offset at or past the end gets a bare "l": the document is finished.
  if (*offset >= document.size()) return "l";
  // With a 100-byte document, "60,40" gives min(64, kMostTransferred, 4) = 4 when the limit is not
  // smaller, and 96 + 4 reaches the end, so the reply is "l" and the last 4 bytes.
  const std::size_t count =
      std::min<std::size_t>({*length, kMostTransferred, document.size() - *offset});
  const bool last = *offset + count == document.size();
  return (last ? "l" : "m") + document.substr(*offset, count);
}

}  // namespace

std::string GdbCommands::Stopped(DebugTarget& target, const StopEvent& event) {
  lastStop_ = event;
  stopThread_ = event.thread;
  // A stop that names no thread is pinned to the first listed thread; with no threads it stays 0.
  if (stopThread_ == 0) {
    const auto threads = target.Threads();
    if (!threads.empty()) stopThread_ = threads.front().id;
  }
  // gdb takes the stopped thread as the one its register reads now name.
  generalThread_ = 0;
  return StopReply(lastStop_, stopThread_);
}

std::string GdbCommands::StopReplyNow(DebugTarget& target) {
  // gdb asks '?' as it attaches: whatever an earlier session set goes.
  target.RemoveAllBreakpoints();
  generalThread_ = 0;
  return StopReply(lastStop_, stopThread_);
}

CommandResult GdbCommands::Handle(DebugTarget& target, std::string_view packet) {
  // An empty packet gets an empty reply.
  if (packet.empty()) return {std::string(), {}};
  // fields is everything after the command letter.
  const std::string_view fields = packet.substr(1);
  switch (packet[0]) {
    case '?':
      return {StopReplyNow(target), {}};
    case 'g':
      return {ReadAllRegisters(target), {}};
    case 'G':
      return {WriteAllRegisters(target, fields), {}};
    case 'p':
      return {ReadOneRegister(target, fields), {}};
    case 'P':
      return {WriteOneRegister(target, fields), {}};
    case 'm':
      return {ReadMemoryPacket(target, fields), {}};
    case 'M':
      return {WriteHexMemoryPacket(target, fields), {}};
    case 'X':
      return {WriteBinaryMemoryPacket(target, fields), {}};
    case 'Z':
      return {BreakpointPacket(target, true, fields), {}};
    case 'z':
      return {BreakpointPacket(target, false, fields), {}};
    case 'H':
      return {SelectThread(target, fields), {}};
    case 'c':
      return ResumeAt(target, Resume::Kind::kContinue, fields);
    case 's':
      return ResumeAt(target, Resume::Kind::kStep, fields);
    case 'C':
    case 'S': {
      // The signal is dropped: the machine has no signals to deliver.
      const std::size_t semicolon = fields.find(';');
      const auto kind = packet[0] == 'C' ? Resume::Kind::kContinue : Resume::Kind::kStep;
      return ResumeAt(target, kind,
                      semicolon == std::string_view::npos ? "" : fields.substr(semicolon + 1));
    }
    case 'T': {
      const auto id = ParseThreadId(fields);
      if (!id) return {Error(kErrorMalformed), {}};
      // 'T' asks whether a thread is alive: OK when it is listed, an error otherwise.
      return {ThreadExists(target, *id) ? "OK" : Error(kErrorUnknown), {}};
    }
    case 'D':
      // Detaching clears every breakpoint before the machine is let go.
      target.RemoveAllBreakpoints();
      return {"OK", Resume{Resume::Kind::kDetach, 0}};
    case 'k':
      // Kill sends no reply, only the Resume.
      return {std::nullopt, Resume{Resume::Kind::kKill, 0}};
    case 'q':
      return {Query(target, packet), {}};
    case 'v':
      // Lists the vCont actions handled, with and without a signal.
      if (packet == "vCont?") return {"vCont;c;C;s;S", {}};
      if (packet.starts_with("vCont;")) return ResumeWithActions(target, packet.substr(6));
      return {std::string(), {}};
    default:
      return {std::string(), {}};
  }
}

std::string GdbCommands::Query(DebugTarget& target, std::string_view packet) {
  if (packet.starts_with("qSupported")) return std::string(kSupported);
  if (packet.starts_with("qAttached")) return "1";
  // With no stopped thread recorded, qC gets an empty reply.
  if (packet == "qC") return stopThread_ > 0 ? "QC" + HexNumber(GeneralThread()) : "";
  if (packet == "qfThreadInfo") {
    std::string reply = "m";
    for (const ThreadInfo& thread : target.Threads()) {
      // Ids are comma-separated after the "m"; with no threads the reply is "l".
      if (reply.size() > 1) reply += ',';
      reply += HexNumber(static_cast<unsigned>(thread.id));
    }
    return reply.size() > 1 ? reply : "l";
  }
  // Every thread is sent in the qfThreadInfo reply, so the follow-up ends the list.
  if (packet == "qsThreadInfo") return "l";
  if (packet.starts_with("qSymbol:")) return "OK";
  if (packet.starts_with("qXfer:")) return Transfer(target, packet.substr(6));
  if (packet.starts_with("qRcmd,")) {
    // The monitor command arrives hex-encoded. An unknown command is refused, and an empty answer
    // becomes "OK".
    const auto command = ParseHexBytes(packet.substr(6));
    if (!command) return Error(kErrorMalformed);
    const auto text = target.Monitor(std::string(command->begin(), command->end()));
    if (!text) return Error(kErrorRefused);
    return text->empty() ? "OK" : HexText(*text);
  }
  return {};
}

std::string GdbCommands::Transfer(DebugTarget& target, std::string_view request) {
  if (request.starts_with("features:read:")) {
    // 14 is the length of "features:read:". Only the target.xml annex is served, and 11 is the
    // length of "target.xml:".
    request.remove_prefix(14);
    if (!request.starts_with("target.xml:")) return Error(kErrorRefused);
    return DocumentPart(TargetDescriptionXml(), request.substr(11));
  }
  if (request.starts_with("libraries:read::")) {
    // 16 and 14 are the lengths of "libraries:read::" and "threads:read::"; each document is built
    // fresh on every request.
    return DocumentPart(LibraryListXml(target.Libraries()), request.substr(16));
  }
  if (request.starts_with("threads:read::")) {
    return DocumentPart(ThreadListXml(target.Threads()), request.substr(14));
  }
  return {};
}

std::string GdbCommands::ReadAllRegisters(DebugTarget& target) {
  Registers values{};
  if (!target.ReadRegisters(GeneralThread(), values)) return Error(kErrorUnknown);
  std::string reply;
  // Each register is 8 hex characters, so the reply is 72 * 8 = 576 characters.
  reply.reserve(kRegisterCount * 8);
  for (const std::uint32_t value : values) reply += HexRegister(value);
  return reply;
}

std::string GdbCommands::WriteAllRegisters(DebugTarget& target, std::string_view hex) {
  // A 'G' packet must carry exactly 576 hex digits; any other length is malformed before anything
  // is written.
  if (hex.size() != kRegisterCount * 8) return Error(kErrorMalformed);
  Registers wanted{};
  for (int i = 0; i < kRegisterCount; ++i) {
    const auto value = ParseHexRegister(hex.substr(static_cast<std::size_t>(i) * 8, 8));
    if (!value) return Error(kErrorMalformed);
    wanted[static_cast<std::size_t>(i)] = *value;
  }
  const int thread = GeneralThread();
  Registers current{};
  // The current values are read so that only the differing registers are written.
  if (!target.ReadRegisters(thread, current)) return Error(kErrorUnknown);
  // Only the registers gdb changed are written: r0 and fir refuse writes but come back as read.
  for (int i = 0; i < kRegisterCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (wanted[at] != current[at] && !target.WriteRegister(thread, i, wanted[at])) {
      return Error(kErrorRefused);
    }
  }
  return "OK";
}

std::string GdbCommands::ReadOneRegister(DebugTarget& target, std::string_view field) {
  const auto index = ParseHex32(field);
  if (!index) return Error(kErrorMalformed);
  // A valid hex index above 71 is unknown rather than malformed.
  if (*index >= kRegisterCount) return Error(kErrorUnknown);
  Registers values{};
  if (!target.ReadRegisters(GeneralThread(), values)) return Error(kErrorUnknown);
  return HexRegister(values[*index]);
}

std::string GdbCommands::WriteOneRegister(DebugTarget& target, std::string_view field) {
  const std::size_t equals = field.find('=');
  if (equals == std::string_view::npos) return Error(kErrorMalformed);
  const auto index = ParseHex32(field.substr(0, equals));
  const auto value = ParseHexRegister(field.substr(equals + 1));
  if (!index || !value) return Error(kErrorMalformed);
  if (*index >= kRegisterCount) return Error(kErrorUnknown);
  return target.WriteRegister(GeneralThread(), static_cast<int>(*index), *value)
             ? "OK"
             : Error(kErrorRefused);
}

std::string GdbCommands::SelectThread(DebugTarget& target, std::string_view field) {
  if (field.empty() || (field[0] != 'g' && field[0] != 'c')) return Error(kErrorMalformed);
  const auto id = ParseThreadId(field.substr(1));
  if (!id) return Error(kErrorMalformed);
  // 0 is "any thread" and -1 "all threads": both leave the choice to the machine.
  const int chosen = *id > 0 ? *id : 0;
  if (chosen != 0 && !ThreadExists(target, chosen)) return Error(kErrorUnknown);
  (field[0] == 'g' ? generalThread_ : continueThread_) = chosen;
  return "OK";
}

CommandResult GdbCommands::ResumeAt(DebugTarget& target, Resume::Kind kind,
                                    std::string_view address) {
  if (!address.empty()) {
    const auto pc = ParseHex32(address);
    // A new pc goes to the 'Hc' thread or, when none is chosen, the stopped thread.
    const int thread = continueThread_ != 0 ? continueThread_ : stopThread_;
    if (!pc) return {Error(kErrorMalformed), {}};
    if (!target.WriteRegister(thread, kPcRegister, *pc)) return {Error(kErrorRefused), {}};
  }
  // A continue runs every thread (0); a step carries the 'Hc' thread, which may also be 0.
  return {std::nullopt, Resume{kind, kind == Resume::Kind::kStep ? continueThread_ : 0}};
}

CommandResult GdbCommands::ResumeWithActions(DebugTarget& target, std::string_view actions) {
  // In all-stop every thread runs on a continue; a step names the one thread stepped.
  if (actions.empty()) return {Error(kErrorMalformed), {}};
  Resume resume{Resume::Kind::kContinue, 0};
  bool stepping = false;
  while (!actions.empty()) {
    // find gives npos when there is no ';', so end becomes the rest of the text.
    const std::size_t end = std::min(actions.find(';'), actions.size());
    std::string_view action = actions.substr(0, end);
    // Drops the action and its ';', or everything at the last action.
    actions.remove_prefix(std::min(end + 1, actions.size()));
    int thread = 0;
    const std::size_t colon = action.find(':');
    if (colon != std::string_view::npos) {
      const auto id = ParseThreadId(action.substr(colon + 1));
      if (!id) return {Error(kErrorMalformed), {}};
      if (*id > 0 && !ThreadExists(target, *id)) return {Error(kErrorUnknown), {}};
      // -1 ("all threads") becomes 0.
      thread = std::max(*id, 0);
      action = action.substr(0, colon);
    }
    if (action.empty()) return {Error(kErrorMalformed), {}};
    const char letter = action[0];
    const std::string_view signal = action.substr(1);
    const bool signalled = letter == 'C' || letter == 'S';
    // 'C' and 'S' need exactly two hex digits of signal, and 'c' and 's' need none: "S05:3" is
    // accepted, "c05" is malformed.
    if ((letter != 'c' && letter != 's' && !signalled) || (signalled != !signal.empty()) ||
        (signalled && (signal.size() != 2 || !ParseHex32(signal)))) {
      return {Error(kErrorMalformed), {}};
    }
    // The first step action decides the Resume; later steps and all continue actions leave it
    // unchanged, so "s:3;c" steps thread 3.
    if ((letter == 's' || letter == 'S') && !stepping) {
      stepping = true;
      resume = Resume{Resume::Kind::kStep, thread};
    }
  }
  return {std::nullopt, resume};
}

}  // namespace host::debugger
