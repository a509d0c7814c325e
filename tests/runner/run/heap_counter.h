// Counts the heap allocations the whole process makes, the MIPS core's own included.
#pragma once

namespace heap_counter {

// Counts from zero from now on.
void Start();
// Stops counting; returns the allocations made since Start.
long Stop();

}  // namespace heap_counter
