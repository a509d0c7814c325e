// Built into the host console, which owns the map between guest addresses and host memory.
#include "address_seam.h"
#include "services/services_common.h"

namespace seam {

std::uint32_t GuestAddressOf(const void* pointer) {
  host::Machine* machine = host::CallingMachine();
  if (machine == nullptr) return 0;
  return machine->memory().AddressFromGuestPointer(pointer).value_or(0);
}

std::uint8_t* BytesAt(std::uint32_t address, std::uint32_t size) {
  host::Machine* machine = host::CallingMachine();
  return machine == nullptr ? nullptr : machine->memory().Translate(address, size);
}

}  // namespace seam
