// The function symbols a console module carries: the packager keeps them in standard sections
// the cross binutils read, the reader takes them, and a broken table is ignored, never trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "loader/elf32_file.h"
#include "loader/prx_file.h"
#include "loader/prx_functions.h"
#include "sample_files.h"

namespace {

// Where the sample's symbol table lies, for breaking it.
struct SymbolLayout {
  // Offsets count from the start of the file, so writing at `header + n` sets field n of the ELF32
  // section header: 16 is the data offset, 20 the size, 24 the link and 36 the entry size.
  std::uint64_t header = 0;   // the .symtab section header's file offset
  std::uint64_t entries = 0;  // its first entry's file offset
  std::uint64_t strings = 0;  // the .strtab data's file offset
  std::uint32_t stringsSize = 0;
  std::uint32_t count = 0;  // symbols, the null one included
};

// Sets one field of every symbol but the null one.
void SetInEverySymbol(std::vector<std::uint8_t>& bytes, const SymbolLayout& at, int field,
                      std::uint32_t value) {
  // Entry i starts 16 × i bytes in, and fields 0, 4 and 8 are an ELF32 symbol's name offset, value
  // and size. Starting at 1 leaves entry 0, the null symbol, untouched.
  for (std::uint32_t i = 1; i < at.count; ++i) PutU32(bytes, at.entries + 16 * i + field, value);
}

SymbolLayout LayoutOf(const std::vector<std::uint8_t>& bytes) {
  // std::get throws std::bad_variant_access when the bytes do not read as ELF32, so a sample that
  // fails to parse ends the test with an exception.
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
  SymbolLayout layout;
  // Every section is looked at, so if there were more than one symbol table, the last one would
  // win.
  for (std::size_t i = 0; i < elf.sections.size(); ++i) {
    const host::Elf32Section& section = elf.sections[i];
    if (section.type != host::kElfSectionSymbols) continue;
    // ELF32 section headers are 40 bytes each, so header i sits 40 × i past the start of the
    // header table.
    layout.header = elf.header.sectionHeaderOffset + 40 * i;
    layout.entries = section.offset;
    // A symbol section's link is the index of its string table. at() throws if that index is out
    // of range.
    layout.strings = elf.sections.at(section.link).offset;
    layout.stringsSize = elf.sections.at(section.link).size;
    // The count is the section size divided by the 16-byte entry size, rounded down.
    layout.count = section.size / 16;
  }
  return layout;
}

// The intact sample must give a table with nothing ignored and functions sorted by address, which
// is what lets a lookup find the function that holds an address.
TEST(SymbolTableTest, TheSampleCarriesItsFunctionsByAddress) {
  const host::PrxFile prx = ReadSamplePrx();
  EXPECT_TRUE(prx.hasSymbolTable);
  EXPECT_EQ(prx.symbolsIgnored, "");
  ASSERT_FALSE(prx.functions.empty());
  EXPECT_TRUE(std::is_sorted(prx.functions.begin(), prx.functions.end(),
                             [](const auto& a, const auto& b) { return a.address < b.address; }));
  const std::uint32_t start = LinkedSymbol("module_start");
  // An address 4 bytes into module_start still falls inside it, so FunctionAt finds the function
  // that holds an address, not only one that starts there. An address near the top of the 32-bit
  // space is held by no function.
  const host::PrxFunction* holder = host::FunctionAt(prx.functions, start + 4);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->name, "module_start");
  EXPECT_EQ(holder->address, start);
  EXPECT_EQ(host::FunctionAt(prx.functions, 0xFFFFFFF0), nullptr);
}

// The cross readelf runs through a shell, and 2>&1 merges its complaints into the same listing.
TEST(SymbolTableTest, TheCrossReadelfListsTheFunctionsWithoutComplaint) {
  const std::string command =
      std::string(PRX_READELF) + " -W -s " + SamplePath("sample.prx") + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  std::array<char, 4096> block;
  // fread returns 0 at the end of the output, which ends the loop. Each block is appended by its
  // byte count because it is not NUL-terminated.
  while (std::size_t got = std::fread(block.data(), 1, block.size(), pipe))
    listing.append(block.data(), got);
  // pclose returns the command's wait status, which is zero only when readelf exited with 0.
  EXPECT_EQ(pclose(pipe), 0) << listing;
  EXPECT_NE(listing.find("Symbol table '.symtab'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("FUNC    GLOBAL DEFAULT    1 module_start"), std::string::npos) << listing;
  // Any of the four spellings anywhere in the merged listing fails the test, whichever stream it
  // came from.
  for (const char* complaint : {"Warning", "Error", "warning", "error"}) {
    EXPECT_EQ(listing.find(complaint), std::string::npos) << listing;
  }
}

struct BrokenTable {
  std::string name;
  std::function<void(std::vector<std::uint8_t>&, const SymbolLayout&)> breakIt;
  std::string reason;  // a distinctive part of why the table is ignored
};

// gtest prints a parameter through PrintTo when a case fails, so the failure shows the case's name
// instead of its function object.
void PrintTo(const BrokenTable& value, std::ostream* out) { *out << value.name; }

class BrokenSymbolTableTest : public ::testing::TestWithParam<BrokenTable> {};

// Each broken copy must still read as a module: the table is present but has no functions, the
// reason is recorded in symbolsIgnored, and there are as many segments as in the intact sample.
TEST_P(BrokenSymbolTableTest, IsIgnoredAndTheModuleStillReads) {
  std::vector<std::uint8_t> bytes = SampleBytes("sample.prx");
  // LayoutOf reads the bytes before they are broken, so every breaker works from the sample's own
  // offsets.
  GetParam().breakIt(bytes, LayoutOf(bytes));
  const auto read = host::ReadPrx(bytes);
  const auto* prx = std::get_if<host::PrxFile>(&read);
  ASSERT_NE(prx, nullptr) << std::get<std::string>(read);
  EXPECT_TRUE(prx->hasSymbolTable);
  EXPECT_TRUE(prx->functions.empty());
  EXPECT_NE(prx->symbolsIgnored.find(GetParam().reason), std::string::npos) << prx->symbolsIgnored;
  EXPECT_EQ(prx->segments.size(), ReadSamplePrx().segments.size());
}

// The last argument names each instance after its case, so a case name must stay a valid gtest
// name made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BrokenCopies, BrokenSymbolTableTest,
    ::testing::Values(
        BrokenTable{"NameOffsetPastTheStrings",
                    [](auto& bytes, const auto& at) { SetInEverySymbol(bytes, at, 0, 0xFFFFFFF0); },
                    "has no NUL"},
        BrokenTable{"StringsWithoutNul",
                    [](auto& bytes, const auto& at) {
                      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at.strings),
                                  at.stringsSize, 'A');
                    },
                    "has no NUL"},
        BrokenTable{"FunctionOutsideTheCode",
                    [](auto& bytes, const auto& at) { SetInEverySymbol(bytes, at, 4, 0xFFFFFF00); },
                    "outside the module's code"},
        BrokenTable{"SizeWrappingAround",
                    [](auto& bytes, const auto& at) { SetInEverySymbol(bytes, at, 8, 0xFFFFFFFF); },
                    "outside the module's code"},
        BrokenTable{"OddEntrySize",
                    [](auto& bytes, const auto& at) { PutU32(bytes, at.header + 36, 12); },
                    "16-byte entries expected"},
        BrokenTable{"LinkToNoStringTable",
                    [](auto& bytes, const auto& at) { PutU32(bytes, at.header + 24, 0); },
                    "names no string table"},
        BrokenTable{"HugeCount",
                    [](auto& bytes, const auto& at) {
                      // A table of more symbols than any module has, all of them in the file.
                      const std::uint64_t count = host::kMostFunctionSymbols + 2;
                      // The table's data moves to the old end of the file, and the file grows by
                      // the table's full size in zeros, so the table lies wholly inside the file
                      // and is refused only for its count. Leaving out the null entry,
                      // kMostFunctionSymbols + 2 entries are one symbol over the limit.
                      PutU32(bytes, at.header + 16, static_cast<std::uint32_t>(bytes.size()));
                      PutU32(bytes, at.header + 20, static_cast<std::uint32_t>(count * 16));
                      bytes.resize(bytes.size() + count * 16, 0);
                    },
                    "65536 at most"},
        BrokenTable{"MoreFunctionsThanWordsOfCode",
                    [](auto& bytes, const auto&) {
                      // The code sections cut to one word each: the functions, each at an
                      // address of its own, cannot all be code.
                      const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
                      for (std::size_t i = 0; i < elf.sections.size(); ++i) {
                        if (!elf.sections[i].Executable()) continue;
                        // Field 20 of each executable section's header is its size. Setting it to
                        // 4 leaves one 4-byte word per code section, fewer words than the sample
                        // has functions.
                        PutU32(bytes, elf.header.sectionHeaderOffset + 40 * i + 20, 4);
                      }
                    },
                    "words of code"}),
    [](const auto& info) { return info.param.name; });

// Every symbol is set to module_start with a size of 4, so all names share one address, and the
// reader must keep exactly one function there.
TEST(SymbolTableTest, NamesOfOneAddressAreOneFunctionTheFirstNamed) {
  std::vector<std::uint8_t> bytes = SampleBytes("sample.prx");
  const SymbolLayout at = LayoutOf(bytes);
  const std::uint32_t start = LinkedSymbol("module_start");
  SetInEverySymbol(bytes, at, 4, start);
  SetInEverySymbol(bytes, at, 8, 4);
  const auto prx = std::get<host::PrxFile>(host::ReadPrx(bytes));
  ASSERT_EQ(prx.functions.size(), 1u) << prx.symbolsIgnored;
  EXPECT_EQ(prx.functions[0].address, start);
}

TEST(SymbolTableTest, ATableRunningPastTheFileRefusesTheModule) {
  std::vector<std::uint8_t> bytes = SampleBytes("sample.prx");
  // A size of 0x7FFFFFF0 runs the symbol data past the end of the file. That refuses the whole
  // module, whereas a broken table inside the file is only ignored.
  PutU32(bytes, LayoutOf(bytes).header + 20, 0x7FFFFFF0);
  const auto read = host::ReadPrx(bytes);
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_NE(std::get<std::string>(read).find("section .symtab: data at offset"), std::string::npos)
      << std::get<std::string>(read);
}

}  // namespace
