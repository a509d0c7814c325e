// Function names from a module's symbol table: any bytes give a short, printable name, and a
// module's worth of them never demangles past its budget, however the names are built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "loader/function_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::uint64_t budget = host::kMostDemangleWorkPerModule;
  // The input as many names, split at NUL bytes as a string table holds them.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    const std::string name = host::ShortFunctionName(text.substr(start, end - start), budget);
    if (name.empty() || name.size() > host::kLongestFunctionName) std::abort();
    for (const char c : name) {
      if (c < 0x20 || c > 0x7E) std::abort();
    }
    if (budget > host::kMostDemangleWorkPerModule) std::abort();
    start = end + 1;
  }
  return 0;
}
