// Broken copies of the packaged sample: the reader refuses each with its reason, and never reads
// outside the file.
#include <gtest/gtest.h>

#include <functional>

#include "loader/elf32_file.h"
#include "loader/prx_file.h"
#include "sample_files.h"

namespace {

// Where the parts of the good file lie, for breaking them.
struct SampleLayout {
  // Parsed from the same file as `bytes`, so segment offsets, record addresses and table addresses
  // taken from it point into `bytes`.
  host::PrxFile prx = ReadSamplePrx();
  std::vector<std::uint8_t> bytes = SampleBytes("sample.prx");
  // Copied from the ELF header of the raw bytes, so a case can overwrite a program header field in
  // place at a fixed distance from here.
  std::uint32_t programHeaders = 0;  // file offsets
  std::uint32_t sectionHeaders = 0;
  // File offset of the module information record, taken from the first program header's physical
  // address field; cases write at fixed distances into it: 4 for the 28-byte name, 36 and 40 for
  // the export start and end.
  std::uint64_t record = 0;
  // File offset of the data of the first PRX relocation section; zero means none was found, which
  // cannot clash with a real offset because the ELF header occupies offset zero.
  std::uint64_t firstRelocation = 0;
  // File offset of the first export table, mapped from the record's start address; the import
  // table below is found the same way.
  std::uint64_t exportTable = 0;
  std::uint64_t importTable = 0;

  // std::get throws if the sample is not a readable ELF, so a bad sample fails the first case that
  // calls Sample() rather than giving wrong offsets.
  SampleLayout() {
    const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
    programHeaders = elf.header.programHeaderOffset;
    sectionHeaders = elf.header.sectionHeaderOffset;
    record = elf.programHeaders.at(0).physicalAddress;
    for (const host::Elf32Section& section : elf.sections) {
      // The zero test keeps the first relocation section in header order; later ones are ignored.
      if (section.type == host::kPrxRelocationSection && firstRelocation == 0) {
        firstRelocation = section.offset;
      }
    }
    // FileOffsetOf throws if no segment's file bytes hold the address, so both tables must lie in
    // file-backed data.
    exportTable = FileOffsetOf(prx, prx.info.exportsStart);
    importTable = FileOffsetOf(prx, prx.info.importsStart);
  }
  // An ELF32 program header is 32 bytes of eight 4-byte fields; ProgramHeader(1, kFileSizeField)
  // is programHeaders + 32 + 16, the file size of the second header.
  std::uint64_t ProgramHeader(int index, int field) const {
    return programHeaders + 32 * index + 4 * field;
  }
};

// Built once on first use and shared read-only by every case; each case copies the bytes before
// breaking them.
const SampleLayout& Sample() {
  static const SampleLayout sample;
  return sample;
}

struct BrokenFile {
  // Also the test's name through the generator passed to INSTANTIATE_TEST_SUITE_P, so it must be
  // unique and made of letters and digits only.
  std::string name;
  // Edits a copy of the sample in place, by resizing it or overwriting bytes; the Put helpers
  // throw if an offset falls past the copy's end.
  std::function<void(std::vector<std::uint8_t>&, const SampleLayout&)> breakIt;
  std::string reason;  // a distinctive part of the message
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const BrokenFile& value, std::ostream* out) { *out << value.name; }

class ReaderRefusalTest : public ::testing::TestWithParam<BrokenFile> {};

// Each case breaks one thing in a fresh copy and expects the reader to return an error message,
// not a file.
TEST_P(ReaderRefusalTest, RefusesWithItsReason) {
  // A copy, so breaking it leaves the shared sample whole for the next case.
  std::vector<std::uint8_t> bytes = Sample().bytes;
  GetParam().breakIt(bytes, Sample());
  auto read = host::ReadPrx(bytes);
  // ASSERT ends the case here, since std::get on the next line would throw if the reader had
  // returned a file.
  ASSERT_TRUE(std::holds_alternative<std::string>(read)) << "accepted";
  const std::string& message = std::get<std::string>(read);
  // A substring match: the message may carry offsets and more, and is printed whole on failure.
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
}

// An address past every segment of the sample, with room to add 16 without wrapping 32 bits, as
// the export case does; the library name case expects its lowercase hex form in the message.
constexpr std::uint32_t kFarAway = 0x7FFFFFF0;
// Field indexes within an ELF32 program header: virtual address, physical address and file size.
constexpr int kAddressField = 2;
constexpr int kPhysicalAddressField = 3;
constexpr int kFileSizeField = 4;

INSTANTIATE_TEST_SUITE_P(BrokenFiles, ReaderRefusalTest,
                         ::testing::Values(BrokenFile{"TruncatedElfHeader",
                                                      [](auto& b, auto&) { b.resize(40); },
                                                      "truncated ELF header"},
                                           BrokenFile{"TruncatedProgramHeaders",
                                                      [](auto& b, auto& s) {
                                                        // Cuts the file 40 bytes into the program header
                                                        // table, inside its second 32-byte header.
                                                        b.resize(s.programHeaders + 40);
                                                      },
                                                      "program headers"},
                                           BrokenFile{"TruncatedSegment",
                                                      [](auto& b, auto& s) {
                                                        // Keeps only the first 16 bytes of segment 0's data,
                                                        // so its header still claims more.
                                                        b.resize(s.prx.segments[0].fileOffset + 16);
                                                      },
                                                      "segment 0: data"},
                                           BrokenFile{
                                               "TruncatedSectionHeaders",
                                               [](auto& b, auto&) { b.resize(b.size() - 8); },
                                               "section headers"},
                                           BrokenFile{"BadMagic",
                                                      [](auto& b, auto&) { b[1] = 'X'; },
                                                      "bad magic"},
                                           BrokenFile{"SixtyFourBit",
                                                      [](auto& b, auto&) { b[4] = 2; }, "32-bit"},
                                           BrokenFile{"BigEndian", [](auto& b, auto&) { b[5] = 2; },
                                                      "little-endian"},
                                           BrokenFile{"NotAConsoleModule",
                                                      [](auto& b, auto&) { PutU16(b, 16, 2); },
                                                      "console module"},
                                           BrokenFile{"NotMips",
                                                      [](auto& b, auto&) { PutU16(b, 18, 3); },
                                                      "MIPS"},
                                           BrokenFile{"SectionHeadersOutsideTheFile",
                                                      [](auto& b, auto&) {
                                                        // Sets the section header offset, a 4-byte field at
                                                        // ELF header offset 32, to the file size, so the
                                                        // table would begin exactly at the end of the file.
                                                        PutU32(
                                                            b, 32,
                                                            static_cast<std::uint32_t>(b.size()));
                                                      },
                                                      "section headers"},
                                           BrokenFile{"SegmentDataPastTheFile",
                                                      [](auto& b, auto& s) {
                                                        // Claims a file size for segment 1 far larger than
                                                        // the whole sample file.
                                                        PutU32(b,
                                                               s.ProgramHeader(1, kFileSizeField),
                                                               0x100000);
                                                      },
                                                      "segment 1: data"},
                                           BrokenFile{"SegmentPastTheAddressSpace",
                                                      [](auto& b, auto& s) {
                                                        // Places segment 1 four bytes below the top of the
                                                        // 32-bit space, so any segment longer than four
                                                        // bytes would wrap past it.
                                                        PutU32(b, s.ProgramHeader(1, kAddressField),
                                                               0xFFFFFFFC);
                                                      },
                                                      "address space"},
                                           BrokenFile{"NoRecord",
                                                      [](auto& b, auto& s) {
                                                        // A zero physical address in the first program
                                                        // header is what the reader reports as a missing
                                                        // record.
                                                        PutU32(b,
                                                               s.ProgramHeader(
                                                                   0, kPhysicalAddressField),
                                                               0);
                                                      },
                                                      "no module information record"},
                                           BrokenFile{
                                               "KernelRecord",
                                               [](auto& b, auto& s) {
                                                 // Keeps the record's offset but sets the top bit,
                                                 // which the reader must report as a kernel module.
                                                 PutU32(b,
                                                        s.ProgramHeader(0, kPhysicalAddressField),
                                                        static_cast<std::uint32_t>(s.record) |
                                                            0x80000000);
                                               },
                                               "kernel module"},
                                           BrokenFile{"RecordOutsideTheFirstSegment",
                                                      [](auto& b, auto& s) {
                                                        // Points the record at segment 1's file offset,
                                                        // which lies past segment 0's data.
                                                        PutU32(b,
                                                               s.ProgramHeader(
                                                                   0, kPhysicalAddressField),
                                                               s.prx.segments[1].fileOffset);
                                                      },
                                                      "outside the first segment"},
                                           BrokenFile{"ModuleNameWithoutNul",
                                                      [](auto& b, auto& s) {
                                                        // Overwrites all 28 bytes of the name field, which
                                                        // follows the record's first 4 bytes, with 'x',
                                                        // leaving no NUL inside it.
                                                        for (int i = 0; i < 28; ++i)
                                                          PutU8(b, s.record + 4 + i, 'x');
                                                      },
                                                      "module name"},
                                           BrokenFile{
                                               "EntryOutsideTheSegments",
                                               [](auto& b, auto&) { PutU32(b, 24, kFarAway); },
                                               "entry"},
                                           BrokenFile{"ExportTablesOutsideTheSegments",
                                                      [](auto& b, auto& s) {
                                                        // Start and end both move far away, 16 apart and in
                                                        // order, so only their place fails, not their order.
                                                        PutU32(b, s.record + 36, kFarAway);
                                                        PutU32(b, s.record + 40, kFarAway + 16);
                                                      },
                                                      "export tables"},
                                           BrokenFile{"ExportTablesEndBeforeTheyStart",
                                                      [](auto& b, auto& s) {
                                                        // End set 16 bytes before the start, while the start
                                                        // stays valid.
                                                        PutU32(b, s.record + 40,
                                                               s.prx.info.exportsStart - 16);
                                                      },
                                                      "lies after their end"},
                                           BrokenFile{"ExportTableSize",
                                                      [](auto& b, auto& s) {
                                                        // Byte 8 of an export table holds its size in words;
                                                        // the reader expects 4, matching the 16-byte export
                                                        // span checked in the round trip test.
                                                        PutU8(b, s.exportTable + 8, 5);
                                                      },
                                                      "size 5 words, 4 expected"},
                                           BrokenFile{"ExportArrayOutsideTheSegments",
                                                      [](auto& b, auto& s) {
                                                        // The word at 12 points at the export's NID and
                                                        // address array.
                                                        PutU32(b, s.exportTable + 12, kFarAway);
                                                      },
                                                      "NID and address array"},
                                           BrokenFile{"ImportTableSize",
                                                      [](auto& b, auto& s) {
                                                        // Byte 8 of an import table holds its size in words;
                                                        // the reader expects 5, the 20 bytes per import
                                                        // table.
                                                        PutU8(b, s.importTable + 8, 6);
                                                      },
                                                      "size 6 words, 5 expected"},
                                           BrokenFile{"ImportNidsOutsideTheSegments",
                                                      [](auto& b, auto& s) {
                                                        // The word at 12 of an import table points at its
                                                        // NID array; the one at 16, used below, points at
                                                        // its stub array.
                                                        PutU32(b, s.importTable + 12, kFarAway);
                                                      },
                                                      "NID array"},
                                           BrokenFile{"ImportStubsOutsideTheSegments",
                                                      [](auto& b, auto& s) {
                                                        PutU32(b, s.importTable + 16, kFarAway);
                                                      },
                                                      "stub array"},
                                           BrokenFile{"LibraryNameOutsideTheSegments",
                                                      [](auto& b, auto& s) {
                                                        // The first word of an import table holds the
                                                        // address of its library name.
                                                        PutU32(b, s.importTable, kFarAway);
                                                      },
                                                      "library name at 0x7ffffff0 lies outside"},
                                           BrokenFile{"LibraryNameWithoutNul",
                                                      [](auto& b, auto& s) {
                                                        // Names the last four bytes of the first
                                                        // segment, none of them NUL.
                                                        const host::PrxSegment& first =
                                                            s.prx.segments[0];
                                                        // The segment's virtual address of its last four
                                                        // file bytes; the matching file offset below is
                                                        // built the same way from fileOffset.
                                                        const std::uint32_t last =
                                                            first.address + first.fileSize - 4;
                                                        PutU32(
                                                            b,
                                                            first.fileOffset + first.fileSize - 4,
                                                            0x78787878);
                                                        // The library name now starts four bytes before
                                                        // segment 0's data ends, so a scan for its NUL runs
                                                        // off the segment.
                                                        PutU32(b, s.importTable, last);
                                                      },
                                                      "has no NUL"},
                                           BrokenFile{"RelocationOfAnUnknownType",
                                                      [](auto& b, auto& s) {
                                                        // Byte 4 of a relocation entry is its type; 7 is one
                                                        // the reader must not know.
                                                        PutU8(b, s.firstRelocation + 4, 7);
                                                      },
                                                      "unknown type 7"},
                                           BrokenFile{"RelocationFromAnUnknownSegment",
                                                      [](auto& b, auto& s) {
                                                        // Bytes 5 and 6 of the entry hold segment indexes; 9
                                                        // is past the sample's two segments, and the same
                                                        // message is expected for each.
                                                        PutU8(b, s.firstRelocation + 5, 9);
                                                      },
                                                      "unknown segment index 9"},
                                           BrokenFile{"RelocationToAnUnknownSegment",
                                                      [](auto& b, auto& s) {
                                                        PutU8(b, s.firstRelocation + 6, 9);
                                                      },
                                                      "unknown segment index 9"},
                                           BrokenFile{"RelocationOutsideItsSegment",
                                                      [](auto& b, auto& s) {
                                                        // The offset word, the entry's first, set far beyond
                                                        // the size of any segment.
                                                        PutU32(b, s.firstRelocation, 0xFFFFFF00);
                                                      },
                                                      "outside segment"}),
                         [](const auto& info) { return info.param.name; });

// Checks every prefix from empty up to one byte short of the whole file, so no length lets the
// reader accept or read past the end.
TEST(ReaderTruncationTest, RefusesEveryShorterPrefixOfTheFile) {
  const std::vector<std::uint8_t>& bytes = Sample().bytes;
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    // A span over the prefix of the shared bytes, so no copy is made for each size.
    auto read = host::ReadPrx(std::span(bytes.data(), size));
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << "accepted " << size << " bytes";
    // A refusal must also say why: an empty message counts as a failure for that size.
    EXPECT_FALSE(std::get<std::string>(read).empty()) << size;
  }
}

}  // namespace
