// Which kind of module a file holds, from its first bytes, so a loader picks the right reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

enum class ModuleKind {
  kConsole,  // a PRX: 32-bit little-endian MIPS ELF of the console's own type
  kNative,   // a 64-bit ELF: a shared object built for the host
  kUnknown,
};

ModuleKind DetectModuleKind(std::span<const std::uint8_t> bytes);

// What a file that is no console module holds, from its header, for a refusal: "an x86-64
// shared object", "a 32-bit ARM executable", "no ELF file".
std::string DescribeFileKind(std::span<const std::uint8_t> bytes);

}  // namespace host
