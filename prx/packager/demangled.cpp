#include "demangled.h"

namespace prx {

// Any name DemangleWithin yields nothing for comes back unchanged.
std::string Demangled(const std::string& name, std::uint64_t& budget) {
  return host::DemangleWithin(name, budget).value_or(name);
}

}  // namespace prx
