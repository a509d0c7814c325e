// Where the console modules' instructions go, when a run is profiled: every block the core runs
// counts its instructions to the function of the module that holds the block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/mips_core.h"
#include "loader/prx_file.h"

namespace host {

struct ModuleProfile {
  std::string file;  // "tolvaric.prx"
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  std::vector<PrxFunction> functions;       // from its symbol table, by module-relative address
  std::vector<std::uint64_t> instructions;  // per function
  std::uint64_t unnamed = 0;                // in its image, but in no function it names
  std::uint64_t cycles = 0;  // what its threads took of the console clock, service calls included
  bool loaded = true;        // its image still holds its code

  std::uint64_t Total() const;
};

class Profile final : public BlockCounter {
 public:
  void AddModule(std::string file, std::uint32_t base, std::uint32_t size,
                 std::vector<PrxFunction> functions);
  // The module's image may now hold another module's code.
  void Unloaded(std::uint32_t base);
  void Count(std::uint32_t address, std::uint32_t instructions) override;
  // A thread of the module at `base` took `cycles` of the console clock.
  void AddCycles(std::uint32_t base, std::uint64_t cycles);

  const std::vector<ModuleProfile>& modules() const { return modules_; }

 private:
  std::vector<ModuleProfile> modules_;
};

}  // namespace host
