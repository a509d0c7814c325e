// How gdb is told why the machine stopped: "T05thread:1;", with the watchpoint or breakpoint
// hit and a changed module list, or "W00" when the run ended.
#pragma once

#include <string>

#include "debugger/debug_target.h"

namespace host::debugger {

// `thread` is the thread reported (0: none is named). A StopEvent's `watch` of kSoftware or
// kHardware reports a breakpoint hit (swbreak/hwbreak), the others a watchpoint hit.
std::string StopReply(const StopEvent& event, int thread);

}  // namespace host::debugger
