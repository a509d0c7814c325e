// What differs between the console and a native module: the console's CPU uses guest addresses
// as its pointers, while a native module's pointers are host memory the host console maps.
#pragma once

#include <cstdint>

namespace seam {

// The 32-bit address the graphics engine reads for a pointer into the module's memory or into
// video memory; 0 when the pointer lies outside both.
std::uint32_t GuestAddressOf(const void* pointer);
// The CPU's view of `size` bytes at a guest address; null when they are not all mapped.
std::uint8_t* BytesAt(std::uint32_t address, std::uint32_t size);

}  // namespace seam
