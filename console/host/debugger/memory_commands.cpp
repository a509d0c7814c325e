/*
 * Parses the fields of gdb's memory and breakpoint packets into an address range, hands it to the
 * DebugTarget, and answers "OK", hex bytes, or the shared error codes. Parse failures give the
 * malformed error; ranges that run past 0xFFFFFFFF, or that the target cannot reach, give the
 * refused one. The hex and binary writes share one parser for "ADDR,LEN:DATA" and one Write, which
 * checks the data's length against LEN.
 */
#include "debugger/memory_commands.h"

#include <optional>
#include <vector>

#include "debugger/gdb_commands.h"
#include "debugger/protocol_hex.h"

namespace host::debugger {
namespace {

struct Range {
  std::uint32_t address;
  std::uint32_t length;
};

// "ADDR,LEN", a range that does not wrap past the top of the address space.
std::optional<Range> ParseRange(std::string_view fields) {
  const std::size_t comma = fields.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto address = ParseHex32(fields.substr(0, comma));
  const auto length = ParseHex32(fields.substr(comma + 1));
  if (!address || !length) return std::nullopt;
  return Range{*address, *length};
}

// A range wraps when its last byte lies below its first. Address 0xFFFFFFF0 with length 0x20 ends
// at 0x1000F, truncated to 0xF, so it wraps; with length 0x10 it ends at 0xFFFFFFFF and is kept.
bool Wraps(const Range& range) {
  return range.length != 0 && range.address + (range.length - 1) < range.address;
}

// "ADDR,LEN:DATA": the range and the data's text.
std::optional<std::pair<Range, std::string_view>> ParseWrite(std::string_view fields) {
  const std::size_t colon = fields.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto range = ParseRange(fields.substr(0, colon));
  if (!range) return std::nullopt;
  return std::pair{*range, fields.substr(colon + 1)};
}

std::string Write(DebugTarget& target, const Range& range, std::span<const std::uint8_t> bytes) {
  // The length check comes first, so a zero LEN with data after the colon is malformed rather than
  // a probe.
  if (bytes.size() != range.length) return std::string(kErrorMalformed);
  // A zero-length write is how gdb probes for X: it succeeds without touching memory.
  if (range.length == 0) return "OK";
  if (Wraps(range)) return std::string(kErrorRefused);
  return target.WriteMemory(range.address, bytes) ? "OK" : std::string(kErrorRefused);
}

}  // namespace

std::string ReadMemoryPacket(DebugTarget& target, std::string_view fields) {
  const auto range = ParseRange(fields);
  if (!range || range->length == 0) return std::string(kErrorMalformed);
  // A shorter read than asked is allowed: gdb asks again for the rest.
  const Range bounded{range->address, std::min(range->length, kMostBytesRead)};
  // Clamping comes before the wrap check, so only the bytes actually read must fit: "m 1000,ffff"
  // reads 0x2000 bytes from 0x1000.
  if (Wraps(bounded)) return std::string(kErrorRefused);
  std::vector<std::uint8_t> bytes(bounded.length);
  if (!target.ReadMemory(bounded.address, bytes)) return std::string(kErrorRefused);
  return HexBytes(bytes);
}

std::string WriteHexMemoryPacket(DebugTarget& target, std::string_view fields) {
  const auto write = ParseWrite(fields);
  if (!write) return std::string(kErrorMalformed);
  const auto bytes = ParseHexBytes(write->second);
  if (!bytes) return std::string(kErrorMalformed);
  return Write(target, write->first, *bytes);
}

std::string WriteBinaryMemoryPacket(DebugTarget& target, std::string_view fields) {
  const auto write = ParseWrite(fields);
  if (!write) return std::string(kErrorMalformed);
  const std::string_view data = write->second;
  // The parser has already undone the escapes, so the rest of the payload is the raw bytes.
  return Write(target, write->first,
               {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

std::string BreakpointPacket(DebugTarget& target, bool insert, std::string_view fields) {
  static constexpr BreakpointKind kKinds[] = {BreakpointKind::kSoftware, BreakpointKind::kHardware,
                                              BreakpointKind::kWrite, BreakpointKind::kRead,
                                              BreakpointKind::kAccess};
  // Everything from the first ';' on is dropped; the type digit 0 to 4 then indexes kKinds, so
  // "Z2,..." sets a write watchpoint.
  fields = fields.substr(0, fields.find(';'));
  if (fields.size() < 2 || fields[0] < '0' || fields[0] > '4' || fields[1] != ',') {
    return std::string(kErrorMalformed);
  }
  const auto range = ParseRange(fields.substr(2));
  if (!range) return std::string(kErrorMalformed);
  const BreakpointKind kind = kKinds[fields[0] - '0'];
  const bool done = insert ? target.InsertBreakpoint(kind, range->address, range->length)
                           : target.RemoveBreakpoint(kind, range->address, range->length);
  return done ? "OK" : std::string(kErrorRefused);
}

}  // namespace host::debugger
