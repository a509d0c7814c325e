// One system call from a console module: its arguments as the registers held them, translated
// into what the same service takes from a native module. Every pointer is checked against the
// guest map for the length the service will touch; a bad one never reaches the service.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace host {

class Machine;

class GuestCall {
 public:
  static constexpr int kArgumentCount = 8;  // a0-a3, then t0-t3
  // Longest path or name a service reads from a module.
  static constexpr std::uint32_t kMaxStringLength = 1024;

  GuestCall(Machine& machine, std::string_view service,
            const std::array<std::uint32_t, kArgumentCount>& arguments)
      : machine_(machine), service_(service), arguments_(arguments) {}
  GuestCall(const GuestCall&) = delete;
  GuestCall& operator=(const GuestCall&) = delete;

  Machine& machine() { return machine_; }
  std::uint32_t Word(int index) const { return arguments_[index]; }
  int Int(int index) const { return static_cast<int>(arguments_[index]); }

  // The host bytes behind pointer argument `index` for `size` bytes; null when any is unmapped.
  // The kernel copies through the CPU's cache: what the service reads counts as the module's
  // cached loads, what it writes through Output as its cached stores.
  void* Bytes(int index, std::uint32_t size);
  void* Output(int index, std::uint32_t size);
  // The NUL-terminated text at pointer argument `index`; null when unmapped, unterminated or
  // longer than kMaxStringLength.
  const char* String(int index);
  // An address the service records rather than reads through (a frame buffer, a list): what a
  // native module passes for it, video memory by its own number. Null for 0 and when unmapped:
  // `mapped` says which.
  void* Address(int index, bool& mapped);

  // Ends the call with the console's error for a bad address, traced with the raw arguments.
  void FailBadAddress(int argumentCount);
  void Return(std::uint32_t value) { result_ = value; }
  void Return64(std::uint64_t value) {
    result_ = static_cast<std::uint32_t>(value);
    resultHigh_ = static_cast<std::uint32_t>(value >> 32);
  }
  std::uint32_t result() const { return result_; }
  // What the service was handed to write, for the machine to see what it changed.
  struct Range {
    std::uint32_t address;
    std::uint32_t size;
  };
  std::span<const Range> outputs() const { return {outputs_.data(), outputCount_}; }
  std::uint32_t resultHigh() const { return resultHigh_; }

 private:
  void* Copied(int index, std::uint32_t size, bool store);

  Machine& machine_;
  std::string_view service_;
  std::array<std::uint32_t, kArgumentCount> arguments_;
  std::array<Range, kArgumentCount> outputs_{};
  std::size_t outputCount_ = 0;
  std::uint32_t result_ = 0;
  std::uint32_t resultHigh_ = 0;
};

// Turns a console module's call into a call of the host service.
using GuestAdapter = void (*)(GuestCall& call);

}  // namespace host
