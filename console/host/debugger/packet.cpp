/*
 * A byte-at-a-time state machine turns gdb's stream into PacketEvents, undoing '}' escapes and
 * checking each body's modulo-256 checksum; EncodePacket frames replies the same way. Feed keeps a
 * packet's progress in members between calls, so one parser must see one connection's bytes in
 * order. A '$' resets that progress from any state, and Reject empties the body and moves to the
 * state it is given.
 */
#include "debugger/packet.h"

#include <cstdio>

namespace host::debugger {
namespace {

constexpr std::uint8_t kEscape = '}';
constexpr std::uint8_t kInterruptByte = 0x03;

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<PacketEvent> PacketParser::Reject(State next, std::string error) {
  state_ = next;
  body_.clear();
  return PacketEvent{PacketEvent::Kind::kRejected, {}, std::move(error)};
}

std::optional<PacketEvent> PacketParser::Feed(std::uint8_t byte) {
  // A '$' always starts a packet: in a body it is escaped, so a bare one means the sender
  // gave up on the previous packet.
  if (byte == '$') {
    state_ = State::kBody;
    body_.clear();
    sentLength_ = 0;
    sum_ = 0;
    escaped_ = false;
    return std::nullopt;
  }
  switch (state_) {
    case State::kIdle:
      if (byte == '+') return PacketEvent{PacketEvent::Kind::kAck, {}, {}};
      if (byte == '-') return PacketEvent{PacketEvent::Kind::kNack, {}, {}};
      if (byte == kInterruptByte) return PacketEvent{PacketEvent::Kind::kInterrupt, {}, {}};
      return std::nullopt;
    case State::kSkipping:
      // The dropped packet ends at its '#' and checksum; '#' is escaped inside a body.
      if (byte == '#') state_ = State::kSkippedChecksumHigh;
      return std::nullopt;
    case State::kSkippedChecksumHigh:
      state_ = State::kSkippedChecksumLow;
      return std::nullopt;
    case State::kSkippedChecksumLow:
      state_ = State::kIdle;
      return std::nullopt;
    case State::kBody:
      if (byte == '#') {
        state_ = State::kChecksumHigh;
        return std::nullopt;
      }
      // The limit counts bytes as sent, escapes included, so a body of kMaxPayload sent bytes
      // unescapes to fewer.
      if (++sentLength_ > kMaxPayload) {
        return Reject(State::kSkipping,
                      "packet longer than " + std::to_string(kMaxPayload) + " bytes");
      }
      // The sum covers the bytes as sent, escape characters included: "$OK#9a" sums 0x4f + 0x4b =
      // 0x9a.
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      if (escaped_) {
        // An escaped byte is XORed with 0x20: "}]" yields '}', since 0x5d ^ 0x20 is 0x7d.
        body_.push_back(static_cast<char>(byte ^ 0x20));
        escaped_ = false;
      } else if (byte == kEscape) {
        escaped_ = true;
      } else {
        body_.push_back(static_cast<char>(byte));
      }
      return std::nullopt;
    case State::kChecksumHigh:
      checksumHigh_ = HexDigit(byte);
      state_ = State::kChecksumLow;
      return std::nullopt;
    case State::kChecksumLow: {
      state_ = State::kIdle;
      const int low = HexDigit(byte);
      // A non-hex checksum digit gives -1 and so always fails, and a bad checksum is reported
      // before an unfinished escape is checked.
      if (checksumHigh_ < 0 || low < 0 || checksumHigh_ * 16 + low != sum_) {
        body_.clear();
        return PacketEvent{PacketEvent::Kind::kBadChecksum, {}, {}};
      }
      if (escaped_) return Reject(State::kIdle, "packet ends inside an escape");
      PacketEvent event{PacketEvent::Kind::kPacket, std::move(body_), {}};
      body_.clear();
      return event;
    }
  }
  return std::nullopt;
}

std::string EncodePacket(std::string_view payload) {
  std::string packet = "$";
  packet.reserve(payload.size() + 4);
  std::uint8_t sum = 0;
  const auto put = [&](char c) {
    packet.push_back(c);
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  };
  for (const char c : payload) {
    // '*' is escaped too, because it would otherwise read as run-length encoding; '#' goes out as
    // '}' followed by 0x03.
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      put(static_cast<char>(kEscape));
      put(static_cast<char>(c ^ 0x20));
    } else {
      put(c);
    }
  }
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", static_cast<unsigned>(sum));
  return packet + tail;
}

}  // namespace host::debugger
