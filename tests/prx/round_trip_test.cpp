// The sample module through the whole console pipeline, read back: what the packaged file says
// must be what the linker made.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "common/byte_reader.h"
#include "common/nid.h"
#include "elf32_symbols.h"
#include "loader/elf32_file.h"
#include "loader/prx_file.h"
#include "sample_files.h"

namespace {

constexpr std::uint32_t kJumpToReturnAddress = 0x03E00008;  // jr $ra
constexpr std::uint32_t kNop = 0;

class RoundTripTest : public ::testing::Test {
 protected:
  // std::get throws if the linked ELF cannot be read; linkedBytes is set in the initializer list
  // before the body parses it.
  RoundTripTest() : linkedBytes(SampleBytes("sample.elf")) {
    linked = std::get<host::Elf32File>(host::ReadElf32(linkedBytes));
  }

  // Load-type program headers of the linked ELF in header order, compared index by index with the
  // packaged segments.
  std::vector<host::Elf32ProgramHeader> LinkedSegments() const {
    std::vector<host::Elf32ProgramHeader> loads;
    for (const auto& program : linked.programHeaders) {
      if (program.type == host::kElfSegmentLoad) loads.push_back(program);
    }
    return loads;
  }

  // The packaged module; each test reads linked addresses through LinkedSymbol, which parses
  // sample.elf again on every call.
  host::PrxFile prx = ReadSamplePrx();
  std::vector<std::uint8_t> linkedBytes;
  host::Elf32File linked;
};

TEST_F(RoundTripTest, RecordNamesTheModuleAndPointsAtItsTables) {
  const host::PrxModuleInfo& info = prx.info;
  EXPECT_EQ(info.name, "prx_sample");
  EXPECT_EQ(info.attributes, 0);
  EXPECT_EQ(info.versionMajor, 1);
  EXPECT_EQ(info.versionMinor, 2);
  EXPECT_EQ(info.gp, LinkedSymbol("_gp"));
  EXPECT_EQ(info.exportsStart, LinkedSymbol("__lib_ent_top"));
  EXPECT_EQ(info.exportsEnd, LinkedSymbol("__lib_ent_bottom"));
  EXPECT_EQ(info.importsStart, LinkedSymbol("__lib_stub_top"));
  EXPECT_EQ(info.importsEnd, LinkedSymbol("__lib_stub_bottom"));
  // 16 bytes is one export table of 4 words, and 20 bytes one import table of 5 words, the sizes
  // the reader refusal cases expect.
  EXPECT_EQ(info.exportsEnd - info.exportsStart, 16u);      // the system export alone
  EXPECT_EQ(info.importsEnd - info.importsStart, 2 * 20u);  // one table per library
}

TEST_F(RoundTripTest, SegmentsHoldTheLinkedImageAlignedInTheFile) {
  const auto loads = LinkedSegments();
  ASSERT_EQ(prx.segments.size(), 2u);
  ASSERT_EQ(loads.size(), 2u);
  for (std::size_t i = 0; i < loads.size(); ++i) {
    const host::PrxSegment& segment = prx.segments[i];
    EXPECT_EQ(segment.address, loads[i].address) << i;
    EXPECT_EQ(segment.fileSize, loads[i].fileSize) << i;
    EXPECT_EQ(segment.memorySize, loads[i].memorySize) << i;
    // Segment data in the packaged file starts on a 16-byte boundary.
    EXPECT_EQ(segment.fileOffset % 16, 0u) << i;
    const auto linkedData = std::span(linkedBytes).subspan(loads[i].offset, loads[i].fileSize);
    // The four-iterator form of std::equal also fails when the lengths differ.
    EXPECT_TRUE(std::equal(segment.bytes.begin(), segment.bytes.end(), linkedData.begin(),
                           linkedData.end()))
        << i;
  }
  EXPECT_EQ(prx.segments[0].address, 0u);
  EXPECT_EQ(prx.segments[0].flags, 5u);                             // read, execute
  EXPECT_EQ(prx.segments[1].flags, 6u);                             // read, write
  EXPECT_GT(prx.segments[1].memorySize, prx.segments[1].fileSize);  // the total is zero-filled
  EXPECT_EQ(prx.entry, LinkedSymbol("module_start"));
}

TEST_F(RoundTripTest, SystemExportGivesModuleStartAndModuleInfo) {
  ASSERT_EQ(prx.exports.size(), 1u);
  const host::PrxExport& exported = prx.exports[0];
  EXPECT_FALSE(exported.library.has_value());
  EXPECT_EQ(exported.attributes, 0x8000);
  ASSERT_EQ(exported.functions.size(), 1u);
  ASSERT_EQ(exported.variables.size(), 1u);
  EXPECT_EQ(exported.functions[0].nid, 0xD632ACDBu);
  EXPECT_EQ(exported.functions[0].address, LinkedSymbol("module_start"));
  EXPECT_EQ(exported.variables[0].nid, 0xF01D73A7u);
  EXPECT_EQ(exported.variables[0].address, LinkedSymbol("module_info"));
}

// Imports must come in the listed order, one function each, with a stub that is jr $ra followed by
// a nop, read from the packaged file's bytes.
TEST_F(RoundTripTest, ImportsExactlyTheTwoServicesThroughReturningStubs) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sceCtrl", "sceCtrlPeekBufferPositive"}, {"sceDisplay", "sceDisplayWaitVblankStart"}};
  const auto prxBytes = SampleBytes("sample.prx");
  const host::ByteReader file(prxBytes);
  ASSERT_EQ(prx.imports.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [library, service] = expected[i];
    const host::PrxImport& imported = prx.imports[i];
    EXPECT_EQ(imported.library, library);
    EXPECT_EQ(imported.version, 0);
    EXPECT_EQ(imported.attributes, 0x4001);
    ASSERT_EQ(imported.functions.size(), 1u) << library;
    const host::PrxImportedFunction& function = imported.functions[0];
    EXPECT_EQ(function.nid, host::NidOf(service));
    EXPECT_EQ(function.stubAddress, LinkedSymbol(service));
    // FileOffsetOf throws if the stub is not in any segment's file data.
    const std::uint64_t stub = FileOffsetOf(prx, function.stubAddress);
    EXPECT_EQ(file.U32(stub), kJumpToReturnAddress) << service;
    EXPECT_EQ(file.U32(stub + 4), kNop) << service;
  }
}

// What the console needs of the linker's relocations: those of the four types it applies, against
// symbols that move with the module, at their linked address, in the linker's order.
TEST_F(RoundTripTest, RelocationsAreTheLinkersOnesTheConsoleApplies) {
  // The linked ELF's symbol table, indexed below by the symbol number each relocation carries.
  const auto symbols =
      std::get<std::vector<prx::Elf32Symbol>>(prx::ReadSymbols(linkedBytes, linked));
  std::vector<std::pair<std::uint32_t, std::uint8_t>> expected;
  std::map<std::uint8_t, std::size_t> expectedCounts;
  for (const host::Elf32Section& section : linked.sections) {
    // Only relocation sections whose target section, given by the info field, is allocated, since
    // the others patch nothing that is loaded.
    if (section.type != host::kElfSectionRelocations ||
        !linked.sections[section.info].Allocated()) {
      continue;
    }
    const host::ByteReader entries(host::SectionData(linkedBytes, section));
    // Each entry is 8 bytes: the linked address, then an info word with the type in its low byte
    // and the symbol index above it; info 0x00000305 gives symbol 3, type 5.
    for (std::uint64_t at = 0; at < entries.size(); at += 8) {
      const std::uint32_t info = *entries.U32(at + 4);
      const auto type = static_cast<std::uint8_t>(info);
      const prx::Elf32Symbol& symbol = symbols.at(info >> 8);
      // Skips types the host cannot name, the none type, and symbols that are absolute or
      // undefined, none of which the console applies.
      if (host::RelocationTypeName(type).empty() || type == host::kRelocationNone ||
          symbol.section == prx::kAbsoluteSection || !symbol.Defined()) {
        continue;
      }
      expected.emplace_back(*entries.U32(at), type);
      ++expectedCounts[type];
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint8_t>> packaged;
  for (const host::PrxRelocation& relocation : prx.relocations) {
    // Every packaged relocation refers to segment 0 through addressSegment.
    EXPECT_EQ(relocation.addressSegment, 0);
    // Rebuilds the linked address from the segment's base plus the offset, for comparison with the
    // linker's entries.
    packaged.emplace_back(prx.segments[relocation.offsetSegment].address + relocation.offset,
                          relocation.type);
  }
  // Vector equality also checks that the count and order match the linker's.
  EXPECT_EQ(packaged, expected);
  EXPECT_EQ(prx.relocationCounts, expectedCounts);
  // Each of the four applied types must appear at least once, so the sample exercises all of them.
  for (const std::uint8_t type :
       {host::kRelocation32, host::kRelocation26, host::kRelocationHi16, host::kRelocationLo16}) {
    EXPECT_TRUE(prx.relocationCounts.contains(type)) << host::RelocationTypeName(type);
  }
}

}  // namespace
