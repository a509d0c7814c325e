// What a console module's thread keeps while it does not run: its registers and its stack.
#pragma once

#include <cstdint>

#include "mips_core.h"

namespace host {

struct MipsThreadState {
  CoreContext registers;
  std::uint32_t stackAddress = 0;  // freed with its module
  bool started = false;
};

}  // namespace host
