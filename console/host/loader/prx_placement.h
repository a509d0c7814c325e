// Puts a console module's image into guest memory as the console's loader does: segments at the
// module's base, the rest of each segment zeroed, relocations applied, import stubs bound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/prx_file.h"

namespace host {

// Bytes from the module's base to the end of its last segment.
std::uint32_t ImageSize(const PrxFile& prx);

// Copies the segments into `image` (the host bytes at `base`, ImageSize long, zeroed) and applies
// the relocations for `base`; returns the reason when a relocation cannot be applied.
std::optional<std::string> PlaceImage(const PrxFile& prx, std::uint32_t base,
                                      std::span<std::uint8_t> image);

// The system-call number the host gives the library's service with this NID, or nothing when the
// host console does not provide it.
using ServiceNumberFor =
    std::function<std::optional<std::uint32_t>(const std::string& library, std::uint32_t nid)>;

// An import stub as bound: its offset in the image and the system call in its delay slot.
struct BoundStub {
  std::uint32_t offset;
  std::uint32_t number;
};

// Rewrites every import stub as the console's loader does, `jr $ra` with `syscall n` in its delay
// slot, and lists them by offset in `stubs`; returns the reason, naming every import the host
// console does not provide, when any is not.
std::optional<std::string> BindImports(const PrxFile& prx, std::span<std::uint8_t> image,
                                       const ServiceNumberFor& numberFor,
                                       std::vector<BoundStub>& stubs);

}  // namespace host
