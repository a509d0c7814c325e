// What a console module's thread keeps while it does not run: its registers. Its stack belongs to
// its module's user RAM, freed with the module.
#pragma once

#include "cpu/mips_core.h"

namespace host {

struct MipsThreadState {
  CoreContext registers;
  bool started = false;
  std::uint64_t sinceWait = 0;  // instructions run and charged since it last waited
};

}  // namespace host
