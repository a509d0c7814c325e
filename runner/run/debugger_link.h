// plugin-host --gdb: a GDB remote stub on the address given, waiting for gdb before the first
// module loads, and handed every stop of the machine.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <variant>

#include "debugger/gdb_stub.h"
#include "machine/machine.h"
#include "run/debug_files.h"

class DebuggerLink {
 public:
  // Listens on `where` ("PORT" or "HOST:PORT"), says on `err` how to attach, and waits for gdb;
  // the reason when it cannot.
  static std::variant<std::unique_ptr<DebuggerLink>, std::string> Open(const std::string& where,
                                                                       std::ostream& err);
  // The machine stops for gdb from now on, first here: before any module loads. gdb reads each
  // console module's symbols from the file `debugFiles` gives.
  void Attach(host::Machine& machine, DebugFiles debugFiles);
  // The run ended with `status`: gdb is told.
  void Exited(int status) { stub_->Exited(status); }

 private:
  explicit DebuggerLink(std::unique_ptr<host::debugger::GdbStub> stub) : stub_(std::move(stub)) {}

  std::unique_ptr<host::debugger::GdbStub> stub_;
};
