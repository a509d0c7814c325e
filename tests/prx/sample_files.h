// The sample module's files, as the build makes them through the console pipeline, and what the
// tests read from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf32_symbols.h"
#include "loader/prx_file.h"

// A file of the sample's build folder: "sample.prx", "sample.elf", "stray_symbols.o".
std::string SamplePath(const std::string& name);
std::vector<std::uint8_t> SampleBytes(const std::string& name);

// The packaged sample, read; fails the test when it cannot be.
host::PrxFile ReadSamplePrx();

// The value of a symbol of the linked image (sample.elf).
std::uint32_t LinkedSymbol(const std::string& name);
// A defined symbol of a linked console image.
prx::Elf32Symbol SymbolIn(const std::string& elfPath, const std::string& name);

// The file offset of a module-relative address of the packaged sample.
std::uint64_t FileOffsetOf(const host::PrxFile& prx, std::uint32_t address);

// Little-endian writes into a file's bytes, for building broken copies.
void PutU8(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint8_t value);
void PutU16(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value);
