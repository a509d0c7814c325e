#include "run/debugger_link.h"

std::variant<std::unique_ptr<DebuggerLink>, std::string> DebuggerLink::Open(
    const std::string& where, std::ostream& err) {
  auto listening = host::debugger::GdbStub::Listen(where);
  if (auto* message = std::get_if<std::string>(&listening)) return "--gdb " + *message;
  auto stub = std::move(std::get<std::unique_ptr<host::debugger::GdbStub>>(listening));
  const std::string port = std::to_string(stub->port());
  const auto colon = where.rfind(':');
  const std::string host = colon == std::string::npos ? "" : where.substr(0, colon);
  err << "plugin-host: waiting for gdb on " << (host.empty() ? "127.0.0.1" : host) << ":" << port
      << "; attach with: gdb-multiarch -ex 'set endian little' -ex 'target remote " << host << ":"
      << port << "'" << std::endl;
  if (!stub->Accept()) return std::string("--gdb: cannot take gdb's connection");
  return std::unique_ptr<DebuggerLink>(new DebuggerLink(std::move(stub)));
}

void DebuggerLink::Attach(host::Machine& machine) {
  host::debugger::GdbStub& stub = *stub_;
  machine.AttachDebugger(
      [&stub](host::debugger::DebugTarget& target, const host::debugger::StopEvent& event) {
        return stub.Stopped(target, event);
      },
      stub.interruptRequested());
  machine.DebugStop(host::debugger::StopEvent::Signal::kTrap);
}
