// gdb's packets answered from a DebugTarget: registers, memory, breakpoints, threads, the XML
// documents, monitor commands, and the resumes that hand the machine back. No sockets here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "debugger/debug_target.h"

namespace host::debugger {

// The errors gdb is answered with.
inline constexpr std::string_view kErrorRefused = "E01";    // memory unreachable, target refused
inline constexpr std::string_view kErrorMalformed = "E02";  // bad hex, wrong lengths, bad fields
inline constexpr std::string_view kErrorUnknown = "E03";    // no such thread or register

struct CommandResult {
  std::optional<std::string> reply;  // nothing: the packet gets no reply (c, s, k)
  std::optional<Resume> resume;      // set: the machine goes on, or gdb let go of it
};

class GdbCommands {
 public:
  // The machine stopped: remembered for '?', its thread becomes the one gdb looks at. Returns
  // the stop reply.
  std::string Stopped(DebugTarget& target, const StopEvent& event);
  // One packet's payload, unescaped.
  CommandResult Handle(DebugTarget& target, std::string_view packet);

 private:
  std::string Query(DebugTarget& target, std::string_view packet);
  std::string Transfer(DebugTarget& target, std::string_view request);
  std::string ReadAllRegisters(DebugTarget& target);
  std::string WriteAllRegisters(DebugTarget& target, std::string_view hex);
  std::string ReadOneRegister(DebugTarget& target, std::string_view field);
  std::string WriteOneRegister(DebugTarget& target, std::string_view field);
  std::string SelectThread(DebugTarget& target, std::string_view field);
  CommandResult ResumeAt(DebugTarget& target, Resume::Kind kind, std::string_view address);
  CommandResult ResumeWithActions(DebugTarget& target, std::string_view actions);
  std::string StopReplyNow(DebugTarget& target);
  int GeneralThread() const { return generalThread_ != 0 ? generalThread_ : stopThread_; }

  StopEvent lastStop_;
  int stopThread_ = 0;
  int generalThread_ = 0;   // Hg; 0: the stopped thread
  int continueThread_ = 0;  // Hc; 0: the machine's current thread
};

}  // namespace host::debugger
