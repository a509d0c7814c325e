// What a console module must not need: a C library function, and a module-level object with a
// destructor, whose registration calls into the C++ run time; and a C++ function declared but
// defined nowhere.
#include <cstddef>

extern "C" void* memcpy(void* target, const void* source, std::size_t size);

int closings;

struct ClosedAtExit {
  ~ClosedAtExit() { ++closings; }
};
ClosedAtExit closedAtExit;

namespace hud {
void DrawButtons(int row);
}

void CopyName(char* target, const char* source) {
  memcpy(target, source, 28);
  hud::DrawButtons(0);
}
