// A GDB remote stub on a TCP port: one gdb at a time debugs the machine through a DebugTarget.
// The machine calls it when it stops; a watcher thread reads the socket while the machine runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "debugger/debug_target.h"
#include "debugger/gdb_commands.h"
#include "debugger/packet.h"

namespace host::debugger {

class GdbStub {
 public:
  // "PORT" or "HOST:PORT"; HOST defaults to 127.0.0.1; another address must be named explicitly.
  // Port 0 asks the system for a free one (tests). The reason as text when it cannot listen or
  // the text is malformed.
  static std::variant<std::unique_ptr<GdbStub>, std::string> Listen(const std::string& where);
  ~GdbStub();
  GdbStub(const GdbStub&) = delete;
  GdbStub& operator=(const GdbStub&) = delete;

  std::uint16_t port() const { return port_; }
  // Blocks until gdb connects (the first call); false when listening failed.
  bool Accept();
  // The machine stopped: tells gdb why (on the first call after gdb attached, gdb gets the stop
  // only when it asks with '?'), serves its packets until it resumes, and says how. With no gdb
  // attached any more (detached, or the connection lost), returns Resume::kDetach at once.
  Resume Stopped(DebugTarget& target, const StopEvent& event);
  // Set, while the machine runs, when gdb sends an interrupt (0x03) or a gdb attaches again
  // after an earlier one left; cleared at the next Stopped.
  const std::atomic<bool>& interruptRequested() const { return interrupt_; }
  // The run ended: gdb is told (W packet) and the connection closes.
  void Exited(int code);
  bool attached() const;

 private:
  struct Connection;
  GdbStub(int listenFd, int wakeRead, int wakeWrite, std::uint16_t port);
  void Watch();
  void Attach(const std::shared_ptr<Connection>& connection);
  // One read of the connection; false when nothing more is there now. Resets `connection`
  // when it closed.
  bool Read(std::shared_ptr<Connection>& connection, PacketParser& parser, int flags);
  bool Send(const std::shared_ptr<Connection>& connection, const std::string& bytes);
  void Release(const std::shared_ptr<Connection>& connection);
  Resume Serve(DebugTarget& target, const std::shared_ptr<Connection>& connection);

  const int listenFd_;
  const int wakeRead_;
  const int wakeWrite_;
  const std::uint16_t port_;
  std::atomic<bool> interrupt_{false};
  GdbCommands commands_;
  std::string lastReply_;  // sent again when gdb answers '-'

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Connection> client_;   // the attached gdb; null when none
  std::shared_ptr<Connection> reading_;  // the connection the watcher reads, until it closes
  std::deque<PacketEvent> events_;       // the attached gdb's, for the next Stopped
  bool fresh_ = false;                   // attached since the last Stopped
  bool listening_ = true;
  int attachments_ = 0;

  std::thread watcher_;
};

}  // namespace host::debugger
