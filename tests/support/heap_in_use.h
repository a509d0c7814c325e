// The bytes the program's heap holds, as the allocator in use counts them: to show that a
// structure holds what it should and not a copy more.
#pragma once

#include <cstddef>

std::size_t HeapInUse();
