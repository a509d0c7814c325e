// The GU library's own state; each module carries one, as each links its own copy.
#pragma once

#include <cstdint>

namespace host {

struct GuState {
  std::uint8_t* listStart = nullptr;
  std::uint8_t* current = nullptr;
  int listId = -1;
  bool defaultsEmitted = false;
};

}  // namespace host
