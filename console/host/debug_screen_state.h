// The debug text screen's own state; each module carries one, as each links its own copy.
#pragma once

#include <cstdint>

namespace host {

struct DebugScreenState {
  bool initialised = false;
  std::uint32_t base = 0;  // guest address of the buffer it draws into
  int bufferWidth = 512;
  int x = 0;
  int y = 0;
  std::uint32_t textColour = 0xFFFFFFFF;
  std::uint32_t backColour = 0;
};

}  // namespace host
