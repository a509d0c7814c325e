// Display lists from untrusted words: the engine runs, faults or drops each list, and never
// reads or writes outside the guest map.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/trace.h"
#include "engine/graphics_engine.h"
#include "memory/guest_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first word says where the stall address goes, the rest is the list.
  std::uint32_t stallWords = 0;
  std::memcpy(&stallWords, data, 4);
  std::vector<std::uint8_t> list(data + 4, data + size);
  list.resize((list.size() + 3) / 4 * 4 + 4);
  host::GuestMemory memory;
  host::Trace trace;
  const int frame = 0;
  host::StaleReads staleReads(trace, frame);
  host::GraphicsEngine engine(memory, trace, frame, staleReads);
  const auto address = memory.Map(list.data(), static_cast<std::uint32_t>(list.size()));
  if (!address) return 0;
  const std::uint32_t stall =
      (stallWords & 1) != 0 ? 0 : *address + (stallWords >> 1) % (list.size() + 1) / 4 * 4;
  const int id = engine.Enqueue(*address, stall, host::GraphicsEngine::Writer::kHost);
  engine.Run();
  if (id >= 0 && stall != 0) {
    engine.UpdateStall(id, 0);
    engine.Run();
  }
  return 0;
}
