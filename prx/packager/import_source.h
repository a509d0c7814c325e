// The `imports` step: from a module's partially linked object, the assembler source of its import
// tables and stubs (one per console service it calls) and of its system export.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace prx {

struct AssemblySource {
  std::string text;
};

// The source, or why the object cannot become a module: not a MIPS relocatable object, an
// undefined symbol that is no console service (named), or module_start without module_info.
std::variant<AssemblySource, std::string> WriteImportSource(std::span<const std::uint8_t> object);

}  // namespace prx
