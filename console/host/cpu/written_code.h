// The loaded console modules' code as the CPU's instruction cache sees it. The host runs what
// memory holds at once; the console runs a word changed at run time only after the data cache wrote
// its line back and the instruction cache was invalidated over it. Every code word is kept as last
// seen, so a change is found by comparison, and each change waits for its invalidate.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "cpu/code_range.h"

namespace host {

class WrittenCode {
 public:
  struct Change {
    std::uint32_t word;  // what the code word holds since
    int changer;         // who changed it
    bool reported;       // a run of it before its invalidate was reported
  };

  // A module's code, its words as loaded.
  void Add(CodeRange range, std::span<const std::uint8_t> bytes);
  // Forgets the code in [address, address + size) and its changes: the module is gone.
  void Remove(std::uint32_t address, std::uint32_t size);
  // Whether any code lies in [address, address + size).
  bool Overlaps(std::uint32_t address, std::uint32_t size) const;

  // Compares the code words that overlap [address, address + size) with `read`: each one that
  // differs from what was last seen is a change by `changer`, appended to `changed`.
  void Compare(std::uint32_t address, std::uint32_t size,
               const std::function<std::uint32_t(std::uint32_t)>& read, int changer,
               std::vector<std::uint32_t>& changed);

  // The change at `address` the instruction cache has not taken yet, or null.
  Change* Unsettled(std::uint32_t address);
  // The instruction cache is invalidated over [address, address + size): each change whose line
  // `writtenBack` says reached memory takes effect, its address appended to `settled`.
  void Invalidate(std::uint32_t address, std::uint32_t size,
                  const std::function<bool(std::uint32_t)>& writtenBack,
                  std::vector<std::uint32_t>& settled);

 private:
  struct Code {
    CodeRange range;
    std::vector<std::uint32_t> words;  // as last seen
  };
  std::vector<Code> code_;                     // by address, apart
  std::map<std::uint32_t, Change> unsettled_;  // by address
};

}  // namespace host
