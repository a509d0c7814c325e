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

}  // namespace

ModuleKind DetectModuleKind(std::span<const std::uint8_t> bytes) {
  const ByteReader in(bytes);
  if (in.U32(0) != kElfMagic) return ModuleKind::kUnknown;
  if (in.U8(4) == kClass64) return ModuleKind::kNative;
  if (in.U8(4) == kClass32 && in.U8(5) == kLittleEndian && in.U16(16) == kPrxElfType &&
      in.U16(18) == kElfMachineMips) {
    return ModuleKind::kConsole;
  }
  return ModuleKind::kUnknown;
}

}  // namespace host
