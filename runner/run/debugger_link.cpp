/*
 * Sets up gdb debugging for a run. Open listens and warns when the address is reachable from other
 * computers. It then prints the gdb command and blocks until gdb connects. Attach hands the
 * machine callbacks into the stub and stops the machine once, so gdb takes control before anything
 * runs.
 */
#include "run/debugger_link.h"

#include "debugger/listen_address.h"

std::variant<std::unique_ptr<DebuggerLink>, std::string> DebuggerLink::Open(
    const std::string& where, std::ostream& err) {
  auto listening = host::debugger::GdbStub::Listen(where);
  if (auto* message = std::get_if<std::string>(&listening)) return "--gdb " + *message;
  auto stub = std::move(std::get<std::unique_ptr<host::debugger::GdbStub>>(listening));
  const std::string port = std::to_string(stub->port());
  const auto colon = where.rfind(':');
  // The host is whatever comes before the last colon; a bare port leaves it empty, and the message
  // then shows 127.0.0.1.
  const std::string host = colon == std::string::npos ? "" : where.substr(0, colon);
  const auto address = host::debugger::ParseListenAddress(where);
  if (host::debugger::ReachableFromNetwork(std::get<host::debugger::ListenAddress>(address))) {
    const std::string& named = std::get<host::debugger::ListenAddress>(address).host;
    err << "plugin-host: warning: --gdb listens on " << named
        << (named == "0.0.0.0" ? ", every network interface" : ", an address the network reaches")
        << ": whoever reaches port " << port
        << " from another computer can read and change the modules' memory and end the run; "
           "give a port alone to listen on 127.0.0.1 only"
        << std::endl;
  }
  err << "plugin-host: waiting for gdb on " << (host.empty() ? "127.0.0.1" : host) << ":" << port
      << "; attach with: gdb-multiarch -ex 'set endian little' -ex 'target remote " << host << ":"
      << port << "'" << std::endl;
  if (!stub->Accept()) return std::string("--gdb: cannot take gdb's connection");
  return std::unique_ptr<DebuggerLink>(new DebuggerLink(std::move(stub)));
}

void DebuggerLink::Attach(host::Machine& machine, DebugFiles debugFiles) {
  host::debugger::GdbStub& stub = *stub_;
  machine.AttachDebugger(
      [&stub](host::debugger::DebugTarget& target, const host::debugger::StopEvent& event) {
        return stub.Stopped(target, event);
      },
      stub.interruptRequested(),
      [files = std::move(debugFiles)](const std::string& path) { return files.For(path); });
  machine.DebugStop(host::debugger::StopEvent::Signal::kTrap);
}
