/*
 * Classifies a file from its ELF identification and header alone. DetectModuleKind picks which
 * loader reads the file, and DescribeFileKind puts into words what a refused file is, for use in a
 * message. Both read through ByteReader, whose empty optional results compare unequal to any
 * value, so a short file fails the checks instead of being read past its end.
 */
#include "loader/module_kind.h"

#include "common/byte_reader.h"
#include "loader/elf32_file.h"
#include "loader/prx_file.h"

namespace host {

namespace {

constexpr std::uint32_t kElfMagic = 0x464C457F;  // "\x7fELF" read little-endian
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;

constexpr std::uint16_t kRelocatable = 1;
constexpr std::uint16_t kExecutable = 2;
constexpr std::uint16_t kSharedObject = 3;

// Names common machine numbers, telling MIPS apart by class. Any other number is shown with its
// class, e.g. 21 in a 64-bit file gives "64-bit machine 21".
std::string MachineName(std::uint16_t machine, std::uint8_t elfClass) {
  switch (machine) {
    case 3:
      return "x86";
    case 62:
      return "x86-64";
    case 8:
      return elfClass == kClass64 ? "64-bit MIPS" : "MIPS";
    case 40:
      return "32-bit ARM";
    case 183:
      return "64-bit ARM";
    case 243:
      return "RISC-V";
    default:
      return (elfClass == kClass64 ? "64-bit" : "32-bit") + std::string(" machine ") +
             std::to_string(machine);
  }
}

}  // namespace

std::string DescribeFileKind(std::span<const std::uint8_t> bytes) {
  const ByteReader in(bytes);
  if (in.U32(0) != kElfMagic) return "no ELF file";
  const auto type = in.U16(16);
  const auto machine = in.U16(18);
  // The magic fits in a four-byte file, and a file that lacks the type or machine field is called
  // a cut ELF file.
  if (!type || !machine) return "a cut ELF file";
  // A missing class byte counts as 0, which MachineName treats as 32-bit.
  const std::string what = MachineName(*machine, in.U8(4).value_or(0));
  switch (*type) {
    case kRelocatable:
      return "an object file for " + what;
    case kExecutable:
      return "an executable for " + what;
    case kSharedObject:
      return "a shared object for " + what;
    case kPrxElfType:
      return "a console module of another byte order or machine (" + what + ")";
    default:
      return "an ELF file of type " + std::to_string(*type) + " for " + what;
  }
}

ModuleKind DetectModuleKind(std::span<const std::uint8_t> bytes) {
  const ByteReader in(bytes);
  if (in.U32(0) != kElfMagic) return ModuleKind::kUnknown;
  // Any 64-bit ELF is taken as native here, whatever its machine.
  if (in.U8(4) == kClass64) return ModuleKind::kNative;
  if (in.U8(4) == kClass32 && in.U8(5) == kLittleEndian && in.U16(16) == kPrxElfType &&
      in.U16(18) == kElfMachineMips) {
    return ModuleKind::kConsole;
  }
  return ModuleKind::kUnknown;
}

}  // namespace host
