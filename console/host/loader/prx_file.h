// A console module (PRX) as its file describes it: record, segments, exports, imports and
// relocations, read from the file's bytes with every offset, size and table checked. Pure: the
// loader and the inspector both build on it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

inline constexpr std::uint16_t kPrxElfType = 0xFFA0;
inline constexpr std::uint32_t kPrxRelocationSection = 0x700000A0;
inline constexpr std::uint32_t kPrxModuleInfoSize = 52;
inline constexpr std::uint16_t kSystemExportAttributes = 0x8000;

// The MIPS relocation types a console module may carry.
inline constexpr std::uint8_t kRelocationNone = 0;
inline constexpr std::uint8_t kRelocation32 = 2;
inline constexpr std::uint8_t kRelocation26 = 4;
inline constexpr std::uint8_t kRelocationHi16 = 5;
inline constexpr std::uint8_t kRelocationLo16 = 6;

// "R_MIPS_32" for a type a console module may carry, empty for any other.
std::string_view RelocationTypeName(std::uint8_t type);

// Addresses are module-relative: the file is linked at 0 and each segment loads at base + address.
struct PrxModuleInfo {
  std::uint16_t attributes = 0;
  std::uint8_t versionMajor = 0;
  std::uint8_t versionMinor = 0;
  std::string name;
  std::uint32_t gp = 0;
  std::uint32_t exportsStart = 0;
  std::uint32_t exportsEnd = 0;
  std::uint32_t importsStart = 0;
  std::uint32_t importsEnd = 0;
};

struct PrxSegment {
  std::uint32_t address = 0;
  std::uint32_t fileOffset = 0;
  std::uint32_t fileSize = 0;
  std::uint32_t memorySize = 0;  // beyond fileSize the segment is zero-filled
  std::uint32_t flags = 0;       // 4 read, 2 write, 1 execute
  std::uint32_t alignment = 0;
  std::vector<std::uint8_t> bytes;  // the fileSize bytes the file holds
};

struct PrxExportedSymbol {
  std::uint32_t nid = 0;
  std::uint32_t address = 0;
};

struct PrxExport {
  std::optional<std::string> library;  // none for the module's own system export
  std::uint16_t version = 0;           // the table's two version bytes, little-endian
  std::uint16_t attributes = 0;
  std::vector<PrxExportedSymbol> functions;
  std::vector<PrxExportedSymbol> variables;
};

struct PrxImportedFunction {
  std::uint32_t nid = 0;
  std::uint32_t stubAddress = 0;
};

struct PrxImport {
  std::string library;
  std::uint16_t version = 0;
  std::uint16_t attributes = 0;
  std::vector<PrxImportedFunction> functions;
};

struct PrxRelocation {
  std::uint32_t offset = 0;  // from the start of segment offsetSegment
  std::uint8_t type = 0;
  std::uint8_t offsetSegment = 0;
  std::uint8_t addressSegment = 0;  // the segment whose load address the location gets
};

// A stretch of the module's code: [address, address + size), module-relative.
struct PrxCodeRange {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
};

// A function the module's symbol table names: [address, address + size), module-relative.
struct PrxFunction {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::string name;  // short, printable: ShortFunctionName
};

struct PrxFile {
  std::uint32_t flags = 0;
  std::uint32_t entry = 0;
  PrxModuleInfo info;
  std::vector<PrxSegment> segments;
  // Its code, ascending and apart: the executable sections its section headers name inside
  // executable segments, or the executable segments whole when they name none. Tables and
  // read-only data beside the code are no part of it.
  std::vector<PrxCodeRange> code;
  std::vector<PrxExport> exports;
  std::vector<PrxImport> imports;
  std::vector<PrxRelocation> relocations;  // in file order: a HI16 pairs with the LO16 after it
  std::map<std::uint8_t, std::size_t> relocationCounts;  // by type
  // The functions of the module's symbol table (.symtab), by address. A module needs none to
  // load: a table that cannot be trusted is ignored, and `symbolsIgnored` says why.
  bool hasSymbolTable = false;
  std::vector<PrxFunction> functions;
  std::string symbolsIgnored;
};

// The function of `functions` (sorted by address) that holds the module-relative `address`, or
// null.
const PrxFunction* FunctionAt(const std::vector<PrxFunction>& functions, std::uint32_t address);

// The module, or the reason the file is no loadable console module, naming the header, segment,
// section or table at fault and its offset or address.
std::variant<PrxFile, std::string> ReadPrx(std::span<const std::uint8_t> bytes);

}  // namespace host
