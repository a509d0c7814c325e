// Input scripts: any text parses or is refused with a one-line message naming the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseInputScript(text, "fuzz");
  if (auto* message = std::get_if<std::string>(&parsed)) {
    if (message->rfind("fuzz:", 0) != 0 || message->size() > 400) std::abort();
    return 0;
  }
  const InputScript& script = std::get<InputScript>(parsed);
  // Buttons hold from one change to the next.
  if (script.LastFrame() >= 0 &&
      script.ButtonsAt(script.LastFrame()) != script.ButtonsAt(INT32_MAX)) {
    std::abort();
  }
  return 0;
}
