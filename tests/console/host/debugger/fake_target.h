// A machine for the stub's tests: two threads, one mapped page of guest memory, breakpoints
// kept in a list, modules and monitor commands set by the test.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "debugger/debug_target.h"

namespace debugger_test {

using host::debugger::BreakpointKind;
using host::debugger::LibraryInfo;
using host::debugger::Registers;
using host::debugger::ThreadInfo;

// Stands in for the machine the stub drives. Every field is public, so a test can set threads,
// modules or monitor answers first and inspect registers, memory, breakpoints and removedAll
// afterwards.
class FakeTarget final : public host::debugger::DebugTarget {
 public:
  // The only mapped guest memory runs from 0x08800000 up to 0x08800100, 256 bytes.
  static constexpr std::uint32_t kMemoryStart = 0x08800000;
  static constexpr std::uint32_t kMemorySize = 0x100;

  // Fills the machine with values a test can recognise. Register i of thread t holds t << 24 | i,
  // so register 0x25 reads 0x01000025 in thread 1 and 0x02000025 in thread 2. Byte i of memory
  // holds i, so 0x08800010 reads 0x10.
  FakeTarget() {
    for (int thread : {1, 2}) {
      Registers& values = registers[thread];
      for (int i = 0; i < host::debugger::kRegisterCount; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(thread << 24 | i);
      }
      values[0] = 0;
    }
    for (std::uint32_t i = 0; i < kMemorySize; ++i) memory.push_back(static_cast<std::uint8_t>(i));
  }

  std::vector<ThreadInfo> Threads() override { return threads; }
  // A thread missing from registers, including one a test erased, makes the read fail and leaves
  // values untouched.
  bool ReadRegisters(int thread, Registers& values) override {
    const auto found = registers.find(thread);
    if (found == registers.end()) return false;
    values = found->second;
    return true;
  }
  bool WriteRegister(int thread, int index, std::uint32_t value) override {
    // r0 is wired to zero: the machine refuses to change it.
    if (!registers.contains(thread) || index == 0) return false;
    registers[thread][static_cast<std::size_t>(index)] = value;
    return true;
  }
  bool ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes) override {
    if (!Mapped(address, bytes.size())) return false;
    std::memcpy(bytes.data(), &memory[address - kMemoryStart], bytes.size());
    return true;
  }
  bool WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) override {
    if (!Mapped(address, bytes.size())) return false;
    std::memcpy(&memory[address - kMemoryStart], bytes.data(), bytes.size());
    return true;
  }
  // Entries are appended without a duplicate check, so a breakpoint set twice needs two removals.
  bool InsertBreakpoint(BreakpointKind kind, std::uint32_t address, std::uint32_t length) override {
    if (!Mapped(address, length)) return false;
    breakpoints.emplace_back(kind, address, length);
    return true;
  }
  // Only an entry matching kind, address and length exactly is removed.
  bool RemoveBreakpoint(BreakpointKind kind, std::uint32_t address, std::uint32_t length) override {
    const auto found =
        std::find(breakpoints.begin(), breakpoints.end(), std::tuple{kind, address, length});
    if (found == breakpoints.end()) return false;
    breakpoints.erase(found);
    return true;
  }
  void RemoveAllBreakpoints() override {
    breakpoints.clear();
    ++removedAll;
  }
  std::vector<LibraryInfo> Libraries() override { return libraries; }
  std::optional<std::string> Monitor(const std::string& command) override {
    const auto found = monitor.find(command);
    if (found == monitor.end()) return std::nullopt;
    return found->second;
  }

  std::vector<ThreadInfo> threads = {{1, "quorrant.prx: quorrant"}, {2, "tolvaric.prx: main"}};
  std::map<int, Registers> registers;
  std::vector<std::uint8_t> memory;
  std::vector<std::tuple<BreakpointKind, std::uint32_t, std::uint32_t>> breakpoints;
  int removedAll = 0;
  std::vector<LibraryInfo> libraries;
  std::map<std::string, std::string> monitor = {{"threads", "2 threads\n"}, {"quiet", ""}};

 private:
  // Compares offsets instead of computing address + length, so nothing wraps, and the length test
  // comes first so kMemorySize - length cannot underflow. Example: 0x088000fe with length 4 gives
  // offset 0xfe, above 0x100 - 4 = 0xfc, so it is unmapped, while 0x088000fc with length 4 just
  // fits.
  bool Mapped(std::uint32_t address, std::size_t length) const {
    return address >= kMemoryStart && length <= kMemorySize &&
           address - kMemoryStart <= kMemorySize - length;
  }
};

}  // namespace debugger_test
