// The XML documents gdb reads with qXfer: the target's registers, the modules loaded and the
// threads.
#pragma once

#include <string>
#include <vector>

#include "debugger/debug_target.h"

namespace host::debugger {

// A 32-bit MIPS with the three features gdb requires, numbered as the g packet orders them.
const std::string& TargetDescriptionXml();
std::string LibraryListXml(const std::vector<LibraryInfo>& libraries);
std::string ThreadListXml(const std::vector<ThreadInfo>& threads);

}  // namespace host::debugger
