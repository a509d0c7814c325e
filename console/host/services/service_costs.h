// What the services charge their caller for the work they do, on top of a call's own cost, in
// cycles of the console clock: what the call touches, so no call costs the host more than its
// caller pays for in its instruction limit and its frame's time.
#pragma once

#include <cstdint>

namespace host {

// The console's controller driver keeps its last 64 samples, and a read takes at most those.
// Unsure whether it refuses more or fills 64, the host refuses a larger count as it does a count
// under 1, before it touches the buffer.
inline constexpr int kMostControllerSamples = 64;
// The kernel copies a sample's four words from its own buffer: a load and a store each.
inline constexpr std::uint64_t kCyclesPerSample = 8;

// The kernel sets up a new thread's stack, and the host console clears it in user RAM; unsure
// whether the console's kernel clears it too, the host charges a word stored a cycle for it. Start
// arguments are copied onto the stack at the same rate.
inline constexpr std::uint64_t kStackBytesPerCycle = 4;

// The console's kernel works on a cache a line at a time, with a `cache` instruction and the loop
// around it: 4 cycles a line is the least that can cost, a dirty line's trip to memory aside. A
// range is charged for every line in it, mapped or not (unsure whether the kernel stops at the
// cache's size for a large range, the host charges the whole range); the whole cache for every
// line of it, 16 KiB in 64-byte lines, or for the lines the host's model goes through, when more.
inline constexpr std::uint64_t kCyclesPerCacheLine = 4;
inline constexpr std::uint64_t kCacheLineSize = 64;
inline constexpr std::uint64_t kLinesInCache = 16 * 1024 / kCacheLineSize;

// The host's model of the cache goes through a buffer handed to a service a page at a time: a
// page past the first costs the caller this much, so a call handed megabytes it never copies
// still pays for them.
inline constexpr std::uint64_t kCyclesPerBufferPage = 16;
inline constexpr std::uint64_t kBufferPageSize = 4096;

}  // namespace host
