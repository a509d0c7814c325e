// A stretch of a console module's code, by guest address.
#pragma once

#include <cstdint>

namespace host {

struct CodeRange {
  std::uint32_t address;
  std::uint32_t size;
};

}  // namespace host
