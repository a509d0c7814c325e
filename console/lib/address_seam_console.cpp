/*
 * On the console pointers are guest addresses, so both directions are plain casts and `size` is
 * never checked.
 */
#include "address_seam.h"

namespace seam {

std::uint32_t GuestAddressOf(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint8_t* BytesAt(std::uint32_t address, std::uint32_t /*size*/) {
  return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

}  // namespace seam
