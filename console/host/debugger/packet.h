// The GDB remote protocol's framing: "$payload#cc" packets, acknowledgements and the interrupt
// byte, read incrementally from whatever arrives, and replies framed the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::debugger {

// The longest packet body accepted, as sent between '$' and '#' (escapes counted as sent):
// advertised to gdb as PacketSize, so it never builds a longer one.
inline constexpr std::size_t kMaxPayload = 0x4000;

struct PacketEvent {
  enum class Kind {
    kPacket,       // a whole packet whose checksum matched: payload holds its unescaped body
    kAck,          // '+'
    kNack,         // '-': the last reply must be sent again
    kInterrupt,    // 0x03 outside a packet
    kBadChecksum,  // to be answered with '-'
    kRejected,     // too long or badly escaped: dropped, error says why
  };
  Kind kind;
  std::string payload;
  std::string error;
};

// Fed byte by byte; holds at most one packet body, so any input costs bounded memory. A packet
// too long is dropped to its end, or to the next '$' when it has none.
class PacketParser {
 public:
  std::optional<PacketEvent> Feed(std::uint8_t byte);

 private:
  enum class State {
    kIdle,
    kSkipping,  // the rest of a packet too long to keep
    kSkippedChecksumHigh,
    kSkippedChecksumLow,
    kBody,
    kChecksumHigh,
    kChecksumLow,
  };
  std::optional<PacketEvent> Reject(State next, std::string error);

  State state_ = State::kIdle;
  std::string body_;  // unescaped
  std::size_t sentLength_ = 0;
  std::uint8_t sum_ = 0;
  bool escaped_ = false;
  int checksumHigh_ = 0;
};

// "$payload#cc" with '$', '#', '}' and '*' escaped in the payload.
std::string EncodePacket(std::string_view payload);

}  // namespace host::debugger
