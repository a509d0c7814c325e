/*
 * Helpers shared by the sample tests: they find files under PRX_SAMPLE_DIR, read them, parse the
 * packaged module and the linked ELF's symbols, map addresses to file offsets, and write
 * little-endian values into byte copies. Any read or parse error becomes a std::runtime_error, so
 * a bad sample fails the calling test loudly instead of giving wrong data.
 */
#include "sample_files.h"

#include <stdexcept>

#include "common/file_bytes.h"
#include "elf32_symbols.h"
#include "loader/elf32_file.h"

std::string SamplePath(const std::string& name) { return std::string(PRX_SAMPLE_DIR) + "/" + name; }

std::vector<std::uint8_t> SampleBytes(const std::string& name) {
  auto bytes = host::ReadFileBytes(SamplePath(name));
  if (auto* error = std::get_if<std::string>(&bytes)) throw std::runtime_error(*error);
  return std::get<std::vector<std::uint8_t>>(std::move(bytes));
}

host::PrxFile ReadSamplePrx() {
  auto read = host::ReadPrx(SampleBytes("sample.prx"));
  if (auto* error = std::get_if<std::string>(&read)) throw std::runtime_error(*error);
  return std::get<host::PrxFile>(read);
}

std::uint32_t LinkedSymbol(const std::string& name) {
  // Reads and parses sample.elf afresh on every call.
  return SymbolIn(SamplePath("sample.elf"), name).value;
}

// Returns the first defined symbol with that name; undefined entries of the same name are skipped.
prx::Elf32Symbol SymbolIn(const std::string& elfPath, const std::string& name) {
  const auto read = host::ReadFileBytes(elfPath);
  if (auto* error = std::get_if<std::string>(&read)) throw std::runtime_error(*error);
  const auto* bytes = &std::get<std::vector<std::uint8_t>>(read);
  auto elf = host::ReadElf32(*bytes);
  if (auto* error = std::get_if<std::string>(&elf)) throw std::runtime_error(*error);
  auto symbols = prx::ReadSymbols(*bytes, std::get<host::Elf32File>(elf));
  if (auto* error = std::get_if<std::string>(&symbols)) throw std::runtime_error(*error);
  for (const prx::Elf32Symbol& symbol : std::get<std::vector<prx::Elf32Symbol>>(symbols)) {
    if (symbol.name == name && symbol.Defined()) return symbol;
  }
  throw std::runtime_error(elfPath + " defines no " + name);
}

std::uint64_t FileOffsetOf(const host::PrxFile& prx, std::uint32_t address) {
  for (const host::PrxSegment& segment : prx.segments) {
    // The subtraction runs only after the >= check, so it cannot wrap; only file-backed bytes
    // count, not a zero-filled tail. With address 0x100, fileSize 0x40, fileOffset 0x200: 0x110
    // maps to 0x210, while 0x140 matches no segment.
    if (address >= segment.address && address - segment.address < segment.fileSize) {
      return segment.fileOffset + (address - segment.address);
    }
  }
  throw std::runtime_error("no segment holds the address " + std::to_string(address));
}

void PutU8(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint8_t value) {
  // at() throws std::out_of_range past the end, so a break aimed outside the file fails the case.
  bytes.at(offset) = value;
}

void PutU16(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint16_t value) {
  // Least significant byte first: 0x1234 is written as 0x34, then 0x12.
  for (int i = 0; i < 2; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutU32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
