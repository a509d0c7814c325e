/*
 * Checks the pointers in a console module's system call against the guest memory map and turns
 * them into host pointers for the service. Bytes and Output both go through Copied, which
 * translates the whole range, charges the caller for the pages it spans and records the access as
 * the module's cached loads or stores. Ranges handed out through Output are also kept in outputs_
 * so the machine can see what the call may have written. FailBadAddress ends a call whose pointer
 * did not translate; it stores the traced error as the result.
 */
#include "services/guest_call.h"

#include <algorithm>

#include "console/errors.h"
#include "machine/machine.h"
#include "services/service_costs.h"

namespace host {

void* GuestCall::Copied(int index, std::uint32_t size, bool store) {
  // A zero size still translates one byte, so a bad pointer fails even when nothing would be
  // copied, and the recorded range is then one byte long.
  const std::uint32_t length = std::max<std::uint32_t>(size, 1);
  void* bytes = machine_.memory().Translate(ModuleAddress{arguments_[index]}, length);
  if (bytes == nullptr) return nullptr;
  // The first page is free. For an address of 4090 and a size of 10, first is 0 and last is (4090
  // + 9) / 4096 = 1, so the call is charged 16 cycles.
  const std::uint64_t first = arguments_[index] / kBufferPageSize;
  const std::uint64_t last = (std::uint64_t{arguments_[index]} + length - 1) / kBufferPageSize;
  machine_.ChargeWork((last - first) * kCyclesPerBufferPage);
  machine_.memory().CpuAccess(arguments_[index], length, store);
  // Only the first kArgumentCount writable ranges fit in outputs_.
  if (store && outputCount_ < outputs_.size())
    outputs_[outputCount_++] = {arguments_[index], length};
  return bytes;
}

void* GuestCall::Bytes(int index, std::uint32_t size) { return Copied(index, size, false); }

void* GuestCall::Output(int index, std::uint32_t size) { return Copied(index, size, true); }

const char* GuestCall::String(int index) {
  const std::span<std::uint8_t> bytes =
      machine_.memory().MappedFrom(ModuleAddress{arguments_[index]});
  // A string of 1024 characters plus its NUL fits. At 1025 characters no NUL is found within the
  // limit.
  const std::size_t limit = std::min<std::size_t>(bytes.size(), kMaxStringLength + 1);
  const auto end = std::find(bytes.begin(), bytes.begin() + limit, std::uint8_t{0});
  if (end == bytes.begin() + limit) return nullptr;
  return reinterpret_cast<const char*>(bytes.data());
}

void* GuestCall::Address(int index, bool& mapped) {
  const std::uint32_t address = arguments_[index];
  mapped = address != 0;
  if (address == 0) return nullptr;
  // Video memory is passed on as the guest number itself, not translated.
  if (VramOffset(address)) return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
  void* host = machine_.memory().Translate(ModuleAddress{address}, 1);
  mapped = host != nullptr;
  return host;
}

void GuestCall::FailBadAddress(int argumentCount) {
  std::vector<TraceArgument> shown(arguments_.begin(), arguments_.begin() + argumentCount);
  result_ =
      static_cast<std::uint32_t>(machine_.Report(service_, shown, kErrorIllegalAddress, false));
}

}  // namespace host
