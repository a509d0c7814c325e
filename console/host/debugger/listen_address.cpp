/*
 * Turns "PORT" or "HOST:PORT" text into a dotted IPv4 host and a port, with loopback as the
 * default, and judges whether a parsed host is reachable from other computers by its first octet.
 */
#include "debugger/listen_address.h"

#include <arpa/inet.h>

namespace host::debugger {

std::variant<ListenAddress, std::string> ParseListenAddress(std::string_view where) {
  ListenAddress address{"127.0.0.1", 0};
  std::string_view port = where;
  const std::size_t colon = where.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string host(where.substr(0, colon));
    port = where.substr(colon + 1);
    if (host == "localhost") {
      address.host = "127.0.0.1";
    } else if (!host.empty()) {
      in_addr parsed{};
      if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
        return "\"" + host + "\" is not an IPv4 address (such as 127.0.0.1)";
      }
      address.host = host;
    }
  }
  // At most five digits keeps stoul far from overflow; 99999 passes here and is refused below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos) {
    return "\"" + std::string(where) + "\" is not PORT or HOST:PORT";
  }
  const unsigned long number = std::stoul(std::string(port));
  if (number > 65535) return "port " + std::string(port) + " is beyond 65535";
  address.port = static_cast<std::uint16_t>(number);
  return address;
}

bool ReachableFromNetwork(const ListenAddress& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.host.c_str(), &parsed) != 1) return true;
  return ntohl(parsed.s_addr) >> 24 != 127;
}

}  // namespace host::debugger
