// The machine under a debugger: what a stub sees of it while it is stopped (its console modules'
// threads, their registers, guest memory, breakpoints and watched data, the modules loaded), and
// the stops the machine hands to the stub.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cpu/mips_core.h"
#include "debugger/debug_target.h"

namespace host {

class Machine;
struct Module;
struct GuestThread;

class DebugSession final : public debugger::DebugTarget {
 public:
  using StopHandler =
      std::function<debugger::Resume(debugger::DebugTarget&, const debugger::StopEvent&)>;
  // The debug file gdb may read a console module's symbols from, by the module's path: absolute,
  // or empty when none may be given.
  using DebugFileFinder = std::function<std::string(const std::string& modulePath)>;
  // The thread id gdb gives the machine before any console module's thread exists.
  static constexpr int kBootThread = 1;
  // Start routines are threads of their own to gdb, numbered from here by module.
  static constexpr int kFirstStartRoutine = 0x7F000000;
  static constexpr std::size_t kMostWatches = 64;

  DebugSession(Machine& machine, StopHandler handler, const std::atomic<bool>& interrupt,
               DebugFileFinder debugFiles);

  // The machine stopped for the debugger, running `thread` of `module` on the core (a null thread:
  // its start routine; both null: between runs, nothing on the core); returns once the debugger
  // lets it go on. `stop` is what stopped the core, for the exception registers.
  void Stopped(debugger::StopEvent event, const Module* module, const GuestThread* thread,
               const CoreStop& stop);
  const std::atomic<bool>& interrupt() const { return interrupt_; }
  // Whether a debugger holds the machine: not once it detached, until another attaches (which
  // sets the interrupt), and never once it killed the run.
  bool active() const { return !killed_ && (active_ || interrupt_.load()); }
  bool killed() const { return killed_; }
  // Whether the run on the core for this thread (null: a start routine) steps.
  bool Steps(const Module& module, const GuestThread* thread) const;
  // A module loaded or went: the next stop says so.
  void LibrariesChanged() { librariesChanged_ = true; }

  std::vector<debugger::ThreadInfo> Threads() override;
  bool ReadRegisters(int thread, debugger::Registers& values) override;
  bool WriteRegister(int thread, int index, std::uint32_t value) override;
  bool ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes) override;
  bool WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool InsertBreakpoint(debugger::BreakpointKind kind, std::uint32_t address,
                        std::uint32_t length) override;
  bool RemoveBreakpoint(debugger::BreakpointKind kind, std::uint32_t address,
                        std::uint32_t length) override;
  void RemoveAllBreakpoints() override;
  std::vector<debugger::LibraryInfo> Libraries() override;
  std::optional<std::string> Monitor(const std::string& command) override;

 private:
  struct Watched {
    debugger::BreakpointKind kind;
    std::uint32_t address;
    std::uint32_t length;
  };
  int IdOf(const Module* module, const GuestThread* thread) const;
  // Where thread `id`'s registers are (no id: the thread the machine stopped in): live on the
  // core, in its saved context, or nowhere yet (a thread not started); nothing for no such thread.
  struct RegisterPlace {
    bool live;
    CoreContext* context;
    const GuestThread* thread;
  };
  std::optional<RegisterPlace> RegistersOf(int id);
  void ApplyWatches();

  Machine& machine_;
  StopHandler handler_;
  const std::atomic<bool>& interrupt_;
  DebugFileFinder debugFiles_;
  const Module* runningModule_ = nullptr;
  const GuestThread* runningThread_ = nullptr;
  bool onCore_ = false;
  CoreStop lastStop_;
  std::vector<std::uint32_t> breakpoints_;
  std::vector<Watched> watches_;
  int steppingThread_ = 0;
  bool active_ = true;
  bool killed_ = false;
  bool librariesChanged_ = false;
};

}  // namespace host
