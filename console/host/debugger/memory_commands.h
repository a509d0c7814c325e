// The packets that reach guest memory: reads, writes in hex and in binary, and the breakpoints
// and watchpoints set on it. Each takes the fields after the packet's letter and returns the
// reply.
#pragma once

#include <string>
#include <string_view>

#include "debugger/debug_target.h"

namespace host::debugger {

// The most bytes one 'm' reads: their hex fills a packet gdb accepts.
inline constexpr std::uint32_t kMostBytesRead = 0x2000;

std::string ReadMemoryPacket(DebugTarget& target, std::string_view fields);      // m ADDR,LEN
std::string WriteHexMemoryPacket(DebugTarget& target, std::string_view fields);  // M ADDR,LEN:HEX
std::string WriteBinaryMemoryPacket(DebugTarget& target,
                                    std::string_view fields);  // X ADDR,LEN:DATA
// Z/z TYPE,ADDR,KIND[;conditions]: conditions are never asked for, so ignored.
std::string BreakpointPacket(DebugTarget& target, bool insert, std::string_view fields);

}  // namespace host::debugger
