// What every service implementation starts with: the machine of the calling thread.
#pragma once

#include "machine/context.h"
#include "machine/machine.h"

namespace host {

// The calling thread's machine, or null when a service is called outside any machine.
inline Machine* CallingMachine() { return CurrentContext().machine; }

}  // namespace host
