// What a GDB remote stub needs of the machine it debugs: its threads, their registers, guest
// memory, breakpoints and watchpoints, the modules loaded, and running until the next stop. The
// stub speaks the protocol; the machine implements this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::debugger {

// gdb's numbering of a 32-bit MIPS's registers: r0-r31, then sr, lo, hi, badvaddr, cause, pc,
// f0-f31, fcsr, fir.
inline constexpr int kRegisterCount = 72;
inline constexpr int kStatusRegister = 32;
inline constexpr int kLoRegister = 33;
inline constexpr int kHiRegister = 34;
inline constexpr int kBadVaddrRegister = 35;
inline constexpr int kCauseRegister = 36;
inline constexpr int kPcRegister = 37;
inline constexpr int kFirstFloatRegister = 38;
inline constexpr int kFcsrRegister = 70;
inline constexpr int kFirRegister = 71;
using Registers = std::array<std::uint32_t, kRegisterCount>;

// A guest thread as gdb sees it: ids from 1, stable while the thread lives.
struct ThreadInfo {
  int id;
  std::string name;  // "quorrant.prx: quorrant", escaped by whoever shows it
};

// A loaded console module: the debug file gdb reads its symbols from, and where it was placed.
struct LibraryInfo {
  std::string debugFile;      // absolute path of the linked ELF with DWARF; may not exist
  std::uint32_t loadAddress;  // the module's base: its image is linked at 0
};

enum class BreakpointKind { kSoftware, kHardware, kWrite, kRead, kAccess };

// Why the machine stopped, as gdb is told.
struct StopEvent {
  enum class Signal {
    kInterrupt = 2,
    kIllegal = 4,
    kTrap = 5,
    kArithmetic = 8,
    kSegv = 11,
    kCpuLimit = 24,
  };
  Signal signal = Signal::kTrap;
  int thread = 0;  // 0: no thread (the stub picks one)
  // What was hit: a breakpoint (kSoftware, kHardware), or a watchpoint's kind and the address
  // accessed.
  std::optional<BreakpointKind> watch;
  std::uint32_t watchAddress = 0;
  // The modules loaded or unloaded since the last stop: gdb reads the list again.
  bool librariesChanged = false;
  // Set when the machine has nothing left to run (the run ended): gdb is told it exited.
  std::optional<int> exitCode;
};

// What gdb asked for once it lets the machine go on.
struct Resume {
  enum class Kind { kContinue, kStep, kDetach, kKill };
  Kind kind = Kind::kContinue;
  int thread = 0;  // a step's thread; 0: the current one
};

// The machine as the stub sees it while it is stopped. Nothing here runs guest code.
class DebugTarget {
 public:
  virtual std::vector<ThreadInfo> Threads() = 0;
  // A thread's registers as its saved context holds them; false for an unknown thread.
  virtual bool ReadRegisters(int thread, Registers& values) = 0;
  virtual bool WriteRegister(int thread, int index, std::uint32_t value) = 0;
  // Guest memory through the checks a service uses: false when any byte is unmapped or not
  // guest memory, and nothing is read or written then.
  virtual bool ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes) = 0;
  virtual bool WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
  // False when it cannot be set (a watched range too long, too many, not guest memory).
  virtual bool InsertBreakpoint(BreakpointKind kind, std::uint32_t address,
                                std::uint32_t length) = 0;
  virtual bool RemoveBreakpoint(BreakpointKind kind, std::uint32_t address,
                                std::uint32_t length) = 0;
  // Every breakpoint and watchpoint goes: gdb reconnected or detached.
  virtual void RemoveAllBreakpoints() = 0;
  virtual std::vector<LibraryInfo> Libraries() = 0;
  // `monitor COMMAND`: the text to show, or nothing for an unknown command.
  virtual std::optional<std::string> Monitor(const std::string& command) = 0;

 protected:
  ~DebugTarget() = default;
};

}  // namespace host::debugger
