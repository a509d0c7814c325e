// Bytes from a gdb's socket: the parser keeps at most one packet's body, every packet it finds
// is answered by the commands on a fake machine without a crash, and every reply framed reads
// back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/host/debugger/fake_target.h"
#include "debugger/gdb_commands.h"
#include "debugger/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using host::debugger::PacketEvent;
  debugger_test::FakeTarget target;
  host::debugger::GdbCommands commands;
  commands.Stopped(target, host::debugger::StopEvent{});
  host::debugger::PacketParser parser;
  for (std::size_t i = 0; i < size; ++i) {
    const auto event = parser.Feed(data[i]);
    if (!event || event->kind != PacketEvent::Kind::kPacket) continue;
    if (event->payload.size() > host::debugger::kMaxPayload) std::abort();
    const auto result = commands.Handle(target, event->payload);
    if (!result.reply) continue;
    host::debugger::PacketParser reader;
    std::optional<PacketEvent> read;
    for (const char c : host::debugger::EncodePacket(*result.reply)) {
      if (read) std::abort();
      read = reader.Feed(static_cast<std::uint8_t>(c));
    }
    if (!read || read->kind != PacketEvent::Kind::kPacket || read->payload != *result.reply) {
      std::abort();
    }
  }
  return 0;
}
