// Puts a console module's image into guest memory as the console's loader does: segments at the
// module's base, the rest of each segment zeroed, relocations applied, import stubs bound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "loader/prx_file.h"

namespace host {

// Bytes from the module's base to the end of its last segment.
std::uint32_t ImageSize(const PrxFile& prx);

// Copies the segments into `image` (the host bytes at `base`, ImageSize long, zeroed) and applies
// the relocations for `base`; returns the reason when a relocation cannot be applied.
std::optional<std::string> PlaceImage(const PrxFile& prx, std::uint32_t base,
                                      std::span<std::uint8_t> image);

// The guest address a call to the library's service with this NID must jump to, or nothing when
// the host console does not provide it.
using ServiceEntry =
    std::function<std::optional<std::uint32_t>(const std::string& library, std::uint32_t nid)>;

// Rewrites every import stub into a jump to its service's entry; returns the reason, naming every
// import the host console does not provide, when any is not.
std::optional<std::string> BindImports(const PrxFile& prx, std::uint32_t base,
                                       std::span<std::uint8_t> image, const ServiceEntry& entryFor);

}  // namespace host
