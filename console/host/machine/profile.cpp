/*
 * Keeps per-module instruction and cycle counts for a profiled run. AddModule records each console
 * module's image range and symbol table; Count gives each block the core reports to the first
 * loaded module whose image holds it. Unloaded stops a base from matching later counts but keeps
 * the totals already counted.
 */
#include "machine/profile.h"

#include <numeric>

namespace host {

std::uint64_t ModuleProfile::Total() const {
  // The sum starts from the instructions outside any named function, so the total covers every
  // instruction counted in the image.
  return std::accumulate(instructions.begin(), instructions.end(), unnamed);
}

void Profile::AddModule(std::string file, std::uint32_t base, std::uint32_t size,
                        std::vector<PrxFunction> functions) {
  ModuleProfile module;
  module.file = std::move(file);
  module.base = base;
  module.size = size;
  module.instructions.assign(functions.size(), 0);
  module.functions = std::move(functions);
  modules_.push_back(std::move(module));
}

void Profile::Unloaded(std::uint32_t base) {
  for (ModuleProfile& module : modules_) {
    if (module.base == base) module.loaded = false;
  }
}

void Profile::AddCycles(std::uint32_t base, std::uint64_t cycles) {
  for (ModuleProfile& module : modules_) {
    if (module.loaded && module.base == base) module.cycles += cycles;
  }
}

void Profile::Count(std::uint32_t address, std::uint32_t instructions) {
  for (ModuleProfile& module : modules_) {
    // The unsigned difference keeps the range half-open: with base 0x1000 and size 0x100, only
    // addresses 0x1000 through 0x10FF match.
    if (!module.loaded || address < module.base || address - module.base >= module.size) continue;
    const PrxFunction* function = FunctionAt(module.functions, address - module.base);
    if (function == nullptr) {
      module.unnamed += instructions;
    } else {
      module.instructions[static_cast<std::size_t>(function - module.functions.data())] +=
          instructions;
    }
    return;
  }
}

}  // namespace host
