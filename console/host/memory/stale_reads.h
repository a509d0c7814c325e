// What the CPU's data cache makes differ on the console, both ways: reads by the graphics engine
// and the display of lines the CPU stored to and did not write back, the CPU's cached loads of
// lines others changed, uncached stores a writeback may undo, and writebacks that cover what others
// wrote. Each one is a trace line; the first for each module and kind is also kept for the end of
// the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/trace.h"
#include "memory/guest_memory.h"

namespace host {

class StaleReads {
 public:
  enum class Reader { kEngine, kDisplay };

  StaleReads(Trace& trace, const int& frame) : trace_(trace), frame_(frame) {}

  // How a module that stored to memory is named, by the number the core ran it under.
  void SetModuleNames(std::function<std::string(int owner)> names) { names_ = std::move(names); }

  // `what` was read at `address`; `storedAt` is the first byte memory does not hold as `owner`
  // stored it.
  void Report(Reader reader, std::string_view what, std::uint32_t address, std::uint32_t storedAt,
              int owner);

  // `runner` ran `word` at `address`, which `changer` stored there and the instruction cache had
  // not taken yet.
  void ReportUnsettledCode(int runner, std::uint32_t word, std::uint32_t address, int changer);

  // What the data cache's model saw in user RAM and video memory since the last call.
  void ReportCacheEvents(GuestMemory& memory);

  // One line for each module and kind of data: "frame k: the graphics engine read ...".
  const std::vector<std::string>& lines() const { return lines_; }
  // Every read reported so far, the repeated ones too.
  std::size_t reports() const { return reports_; }

 private:
  void Note(const std::string& module, std::string_view kind, const std::string& message);
  void Report(const CacheEvent& event);

  Trace& trace_;
  const int& frame_;
  std::function<std::string(int)> names_;
  std::vector<std::string> lines_;
  std::vector<std::string> reported_;  // module and kind of data already in lines_
  std::size_t reports_ = 0;
};

}  // namespace host
