// plugin-host --inspect on the sample module, packaged and native, and on files that are no module.
#include "output/inspect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "common/byte_reader.h"
#include "common/hex_text.h"
#include "loader/elf32_file.h"
#include "sample_files.h"
#include "support/temp_folder.h"

namespace {

// Holds the result of one InspectModule call: the status it returned and all it wrote to each
// stream. Each test compares these as whole strings or looks for parts in them.
struct Inspection {
  int status;
  std::string out;
  std::string err;
};

// Runs the inspection in process, with string streams in place of the standard output and error
// streams. In these tests status 0 comes with a listing on out, and status 1 comes with a single
// message on err.
Inspection Inspect(const std::string& path) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = InspectModule(path, out, err);
  return {status, out.str(), err.str()};
}

// Creates or replaces the file at path with exactly these bytes. The temporary stream is flushed
// and closed at the end of the statement, so the file is complete before the inspection opens it.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(InspectTest, ListsTheConsoleModule) {
  const host::PrxFile prx = ReadSamplePrx();
  // The expected listing is built from the sample's own parsed segments, relocation counts and
  // linked symbols. So this test pins the layout, the fixed names, the NIDs and the order of the
  // lines, but not addresses or sizes that a relink would move.
  std::string expected =
      "name: prx_sample\n"
      "kind: console module\n"
      "attributes: 0x0000\n"
      "version: 1.2\n"
      "entry: " +
      host::Hex(LinkedSymbol("module_start")) + "\n";
  // There is one flags string per segment, in order: the sample's first segment is
  // read-and-execute code, and its second is read-write data.
  const char* flags[] = {"r-x", "rw-"};
  for (std::size_t i = 0; i < prx.segments.size(); ++i) {
    const host::PrxSegment& segment = prx.segments[i];
    expected += "segment " + std::to_string(i) + ": address " + host::Hex(segment.address) +
                ", file size " + host::Hex(segment.fileSize) + ", memory size " +
                host::Hex(segment.memorySize) + ", flags " + flags[i] + "\n";
  }
  // An import line gives the library, the NID and the service name that NID is known by. The
  // system exports carry no library name; instead they give their linked address.
  expected +=
      "import: sceCtrl 0x3A622550 sceCtrlPeekBufferPositive\n"
      "import: sceDisplay 0x984C27E7 sceDisplayWaitVblankStart\n"
      "export: system function 0xD632ACDB module_start at " +
      host::Hex(LinkedSymbol("module_start")) +
      "\n"
      "export: system variable 0xF01D73A7 module_info at " +
      host::Hex(LinkedSymbol("module_info")) + "\n";
  const auto count = [&prx](std::uint8_t type) {
    return std::to_string(prx.relocationCounts.at(type));
  };
  expected += "relocations: R_MIPS_32 " + count(host::kRelocation32) + ", R_MIPS_26 " +
              count(host::kRelocation26) + ", R_MIPS_HI16 " + count(host::kRelocationHi16) +
              ", R_MIPS_LO16 " + count(host::kRelocationLo16) + "\n";
  // The symbol-table line counts the functions read from the sample. An empty list would mean the
  // sample lost its symbols, and then this listing would not describe it.
  ASSERT_FALSE(prx.functions.empty());
  expected += "symbol table: " + std::to_string(prx.functions.size()) + " functions\n";

  const Inspection inspection = Inspect(SamplePath("sample.prx"));
  EXPECT_EQ(inspection.status, 0) << inspection.err;
  EXPECT_EQ(inspection.out, expected);
  EXPECT_EQ(inspection.err, "");
}

TEST(InspectTest, CallsAnImportNoServiceKnowsUnknown) {
  const TempFolder folder;
  const std::string path = (folder / "odd.prx").string();
  const host::PrxFile prx = ReadSamplePrx();
  std::vector<std::uint8_t> bytes = SampleBytes("sample.prx");
  // The NID array of the first import table, sceCtrl's.
  const std::uint64_t table = FileOffsetOf(prx, prx.info.importsStart);
  // The word 12 bytes into the import table is the memory address of its NID array. FileOffsetOf
  // turns that address into a file offset, so that the first NID can be overwritten with a value
  // no service is known by.
  const std::uint32_t nids = *host::ByteReader(bytes).U32(table + 12);
  PutU32(bytes, FileOffsetOf(prx, nids), 0x12345678);
  WriteBytes(path, bytes);

  const Inspection inspection = Inspect(path);
  EXPECT_EQ(inspection.status, 0) << inspection.err;
  // An unknown NID does not fail the inspection. It is still listed with status 0, named unknown.
  EXPECT_NE(inspection.out.find("import: sceCtrl 0x12345678 unknown\n"), std::string::npos)
      << inspection.out;
}

TEST(InspectTest, SaysWhetherAConsoleModuleCarriesUsableSymbols) {
  const TempFolder folder;
  const std::vector<std::uint8_t> sample = SampleBytes("sample.prx");
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(sample));
  // Index 0 is the ELF null section, so a table left at 0 means no symbol table was found; the
  // assertion below relies on that. If several sections matched, the last one would win.
  std::size_t table = 0;
  for (std::size_t i = 0; i < elf.sections.size(); ++i) {
    if (elf.sections[i].type == host::kElfSectionSymbols) table = i;
  }
  ASSERT_NE(table, 0u);
  // ELF32 section headers are 40 bytes each, so this is the file offset of the symbol table's own
  // header.
  const std::uint64_t header = elf.header.sectionHeaderOffset + 40 * table;
  // Offset 4 of a section header is its type, and offset 24 is its link to a string table. Setting
  // the link to 0 points it at the null section.
  const struct {
    const char* name;
    std::uint32_t field;  // of the .symtab section header
    std::uint32_t value;
    const char* line;
  } cases[] = {
      {"no table", 4, 0, "\nsymbol table: none\n"},  // no longer of the symbol table type
      {"bad link", 24, 0, "\nsymbol table: ignored: link 0 names no string table\n"},
  };
  for (const auto& c : cases) {
    // Each case starts again from the unmodified sample and rewrites the same path, so no case
    // sees another's edit.
    std::vector<std::uint8_t> bytes = sample;
    PutU32(bytes, header + c.field, c.value);
    const std::string path = (folder / "module.prx").string();
    WriteBytes(path, bytes);
    const Inspection inspection = Inspect(path);
    EXPECT_EQ(inspection.status, 0) << c.name << inspection.err;
    // A damaged symbol table is not a refusal: the module is still listed with status 0, and only
    // the symbol-table line changes.
    EXPECT_NE(inspection.out.find(c.line), std::string::npos) << c.name << "\n" << inspection.out;
  }
}

// The native sample's addresses and segments come from the host build. So only the fixed header
// lines and the two exported names are pinned.
TEST(InspectTest, ListsTheNativeModule) {
  const Inspection inspection = Inspect(PRX_NATIVE_SAMPLE);
  EXPECT_EQ(inspection.status, 0) << inspection.err;
  for (const char* line :
       {"name: prx_sample\nkind: native module\nattributes: 0x0000\n"
        "version: 1.2\nentry: ",
        "\nsegment 0: address 0x", "\nexport: module_start\n", "\nexport: module_info\n"}) {
    EXPECT_NE(inspection.out.find(line), std::string::npos) << line << " in\n" << inspection.out;
  }
}

struct BadFile {
  std::string name;
  std::function<std::vector<std::uint8_t>()> contents;  // none: the file does not exist
  std::string reason;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const BadFile& value, std::ostream* out) { *out << value.name; }

class InspectRefusalTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(InspectRefusalTest, FailsWithStatusOneNamingTheFileAndTheFault) {
  const TempFolder folder;
  const std::string path = (folder / "module.prx").string();
  // A null contents function leaves no file at path, which is what the Missing case needs.
  if (GetParam().contents) WriteBytes(path, GetParam().contents());

  const Inspection inspection = Inspect(path);
  EXPECT_EQ(inspection.status, 1);
  EXPECT_EQ(inspection.out, "");
  // An rfind at position 0 checks that err begins with the tool's name and the path given.
  EXPECT_EQ(inspection.err.rfind("plugin-host: " + path + ": ", 0), 0u) << inspection.err;
  EXPECT_NE(inspection.err.find(GetParam().reason), std::string::npos) << inspection.err;
}

// Sets the low byte of the first entry's info word, 4 bytes into that entry, to 7. In a
// little-endian Elf32 relocation that byte is the relocation type. Only the first section of the
// module's relocation type is changed.
std::vector<std::uint8_t> SampleWithUnknownRelocation() {
  std::vector<std::uint8_t> bytes = SampleBytes("sample.prx");
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
  for (const host::Elf32Section& section : elf.sections) {
    if (section.type == host::kPrxRelocationSection) {
      PutU8(bytes, section.offset + 4, 7);
      break;
    }
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(BadFiles, InspectRefusalTest,
                         ::testing::Values(BadFile{"Missing", nullptr, "cannot read"},
                                           BadFile{
                                               "Text",
                                               [] {
                                                 return std::vector<std::uint8_t>{'h', 'i', '\n'};
                                               },
                                               "neither"},
                                           BadFile{"TruncatedConsoleModule",
                                                   [] {
                                                     auto bytes = SampleBytes("sample.prx");
                                                     // Dropping the last 8 bytes makes the file shorter
                                                     // than its header declares. The expected reason
                                                     // shows that the section header table is what runs
                                                     // off the end.
                                                     bytes.resize(bytes.size() - 8);
                                                     return bytes;
                                                   },
                                                   "section headers"},
                                           BadFile{"ConsoleModuleWithAnUnknownRelocation",
                                                   SampleWithUnknownRelocation, "unknown type 7"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
