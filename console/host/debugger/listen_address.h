// Where the stub listens, from "PORT" or "HOST:PORT": loopback unless another IPv4 address is
// named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace host::debugger {

struct ListenAddress {
  std::string host;  // dotted IPv4
  std::uint16_t port = 0;
};

// The address, or why the text names none.
std::variant<ListenAddress, std::string> ParseListenAddress(std::string_view where);

// Whether other computers may reach the address: any but loopback (127.0.0.0/8), every interface
// (0.0.0.0) and broadcast addresses included.
bool ReachableFromNetwork(const ListenAddress& address);

}  // namespace host::debugger
