// The packager's two steps: what they refuse, and that the library gives what the command wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "common/byte_reader.h"
#include "common/file_bytes.h"
#include "common/hex_text.h"
#include "common/nid.h"
#include "elf32_symbols.h"
#include "import_source.h"
#include "loader/elf32_file.h"
#include "loader/prx_file.h"
#include "prx_packing.h"
#include "sample_files.h"
#include "support/temp_folder.h"

namespace {

// Every message check is a substring test, so the tests pin distinctive parts of a refusal rather
// than its whole wording.
bool Mentions(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// WriteImportSource gives either an error string or an assembly source. Prefixing a refusal with
// "refused: " lets one string carry both outcomes, and the tests check for or against that prefix.
std::string ImportsOf(const std::string& object) {
  auto source = prx::WriteImportSource(SampleBytes(object));
  if (auto* error = std::get_if<std::string>(&source)) return "refused: " + *error;
  return std::get<prx::AssemblySource>(source).text;
}

TEST(PackagerImportsTest, NamesEveryUndefinedSymbolThatIsNoService) {
  const std::string result = ImportsOf("stray_symbols.o");
  EXPECT_TRUE(Mentions(result, "no console service")) << result;
  // Library calls, runtime symbols and a demangled C++ name must all appear together in one
  // refusal. So must the hints pointing to the console headers.
  for (const char* symbol : {"memcpy", "__cxa_atexit", "__dso_handle", "hud::DrawButtons(int)",
                             "console/ headers", "console/c_library.h"}) {
    EXPECT_TRUE(Mentions(result, symbol)) << symbol << " in " << result;
  }
}

TEST(PackagerCommandTest, HelpIsAnsweredWithTheUsageAndStatusZero) {
  const TempFolder folder;
  // Both spellings of the option are run, and each one overwrites the usage file written by the
  // one before.
  for (const char* option : {"--help", "-h"}) {
    const std::string command =
        std::string(PRX_PACKAGER) + " " + option + " >" + (folder / "usage.txt").string();
    const int status = std::system(command.c_str());
    // WEXITSTATUS only means something after WIFEXITED holds. A shell killed by a signal fails
    // here instead.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << option;
    EXPECT_TRUE(Mentions(folder.Read("usage.txt"), "usage: prx-packager imports")) << option;
  }
}

TEST(PackagerImportsTest, CommandFailsWithStatusOneNamingTheSymbol) {
  const TempFolder folder;
  const std::string command = std::string(PRX_PACKAGER) + " imports " +
                              SamplePath("stray_symbols.o") + " " + (folder / "out.S").string() +
                              " 2>" + (folder / "error.txt").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(Mentions(folder.Read("error.txt"), "memcpy")) << folder.Read("error.txt");
  // A refused run leaves no output file, so a build cannot pick up a partial imports file.
  EXPECT_FALSE(folder.Exists("out.S"));
}

TEST(PackagerImportsTest, CommandNamesAHostileObjectsSymbolsBoundedAndEscaped) {
  // hostile_names.o with its placeholder name made of control bytes of the same length: an
  // escape sequence that clears a terminal, and a line break before a forged line.
  const std::string placeholder = "ControlBytesGoHere";
  const std::string forged = "\x1B[2J\r\nforged: line";
  // Keeping the same length leaves every offset and size in the object unchanged, so the edited
  // object still parses.
  ASSERT_EQ(forged.size(), placeholder.size());
  std::string object;
  for (const std::uint8_t byte : SampleBytes("hostile_names.o")) object += static_cast<char>(byte);
  // Every occurrence is replaced. The search resumes at the replaced text, which cannot match
  // again because the forged bytes differ from the placeholder.
  for (std::size_t at = 0; (at = object.find(placeholder, at)) != std::string::npos;) {
    object.replace(at, placeholder.size(), forged);
  }
  const TempFolder folder;
  folder.Write("hostile.o", object);
  // Demangling the deep name unbounded would take longer than any build waits.
  const std::string command = "timeout 60 " + std::string(PRX_PACKAGER) + " imports " +
                              (folder / "hostile.o").string() + " " + (folder / "out.S").string() +
                              " 2>" + (folder / "error.txt").string();
  // timeout exits with 124 when the time runs out. A status of 1 therefore means the packager
  // itself refused within the limit.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string error = folder.Read("error.txt");
  // The deep name is shown as the object holds it, the forged one escaped on the message's line.
  for (const char* part :
       {", _Z1fIJ1AIiE1BIS1_S1_ES2_IS3_S3_ES2_", "S15_S15_EEEvv. ", "\\x1B[2J\\r\\nforged: line"}) {
    EXPECT_TRUE(Mentions(error, part)) << part << " in " << error;
  }
  // No raw escape byte or carriage return may survive. The only line break allowed is the one
  // ending the message, so the forged text never shows as a line of its own.
  EXPECT_EQ(error.find_first_of("\x1B\r"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}

TEST(PackagerImportsTest, GivesWhatTheBuildAssembledWithLibrariesInNameOrder) {
  const std::string source = ImportsOf("sample.partial.o");
  const auto built = SampleBytes("sample_imports.S");
  // The library must produce, byte for byte, the imports file the build assembled with the
  // command. The order check then shows that libraries are sorted by name.
  EXPECT_EQ(source, std::string(built.begin(), built.end()));
  EXPECT_LT(source.find("\"sceCtrl\""), source.find("\"sceDisplay\""));
  EXPECT_TRUE(Mentions(source, ".set noreorder"));
  EXPECT_TRUE(Mentions(source, ".section .lib.ent"));
}

// An object without module_start is not refused. It simply gets no export or stub sections.
TEST(PackagerImportsTest, ObjectWithoutModuleStartExportsAndImportsNothing) {
  const std::string source = ImportsOf("sample_helpers.o");
  EXPECT_FALSE(Mentions(source, "refused")) << source;
  EXPECT_FALSE(Mentions(source, ".lib.ent"));
  EXPECT_FALSE(Mentions(source, ".lib.stub"));
}

TEST(PackagerPackTest, AStaticRecordBesideAnExportedStartIsExportedAsTheModulesRecord) {
  auto read = host::ReadPrx(SampleBytes("static_info.prx"));
  ASSERT_TRUE(std::holds_alternative<host::PrxFile>(read)) << std::get<std::string>(read);
  const host::PrxFile& prx = std::get<host::PrxFile>(read);
  EXPECT_EQ(prx.info.name, "prx_static_info");
  ASSERT_EQ(prx.exports.size(), 1u);
  const host::PrxExport& system = prx.exports[0];
  // The system export has no library name. It holds module_start as its one function and the
  // module record as its one variable.
  EXPECT_FALSE(system.library.has_value());
  ASSERT_EQ(system.functions.size(), 1u);
  ASSERT_EQ(system.variables.size(), 1u);
  // SymbolIn reads the linked ELF that the prx was packed from, so the exported address is
  // compared with the address the linker gave.
  EXPECT_EQ(system.functions[0].address,
            SymbolIn(SamplePath("static_info.elf"), "module_start").value);
  EXPECT_EQ(system.variables[0].nid, host::NidOf("module_info"));
  // The static record's own symbol is local, so its section's start is where it lies.
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(SampleBytes("static_info.elf")));
  const auto record = std::find_if(elf.sections.begin(), elf.sections.end(),
                                   [](const auto& s) { return s.name == ".rodata.sceModuleInfo"; });
  ASSERT_NE(record, elf.sections.end());
  EXPECT_EQ(system.variables[0].address, record->address);
}

TEST(PackagerPackTest, GivesWhatTheBuildPackaged) {
  auto packed = prx::PackPrx(SampleBytes("sample.elf"));
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(packed))
      << std::get<std::string>(packed);
  // Packing in process must reproduce the prx the build wrote, byte for byte.
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(packed), SampleBytes("sample.prx"));
}

// The address of the `teq` in a function of a linked image.
std::uint32_t TrapIn(const std::vector<std::uint8_t>& bytes, const prx::Elf32Symbol& function) {
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
  const host::Elf32Section& section = elf.sections.at(function.section);
  const host::ByteReader code(host::SectionData(bytes, section));
  // Walks the function's words and reads each one at its offset from the section's start. The mask
  // keeps only the opcode and function fields, so a teq matches whatever registers and code it
  // carries. The first match is returned; if none is found, a failure is recorded and 0 is
  // returned.
  for (std::uint32_t at = function.value; at < function.value + function.size; at += 4) {
    const std::uint32_t word = *code.U32(at - section.address);
    if ((word & 0xFC00003F) == 0x34) return at;
  }
  ADD_FAILURE() << function.name << " holds no teq";
  return 0;
}

TEST(PackagerPackTest, RefusesATrapNamingItsSectionOffsetAndFunction) {
  const std::vector<std::uint8_t> bytes = SampleBytes("trap.elf");
  const prx::Elf32Symbol function =
      SymbolIn(SamplePath("trap.elf"), "_ZN10trap_probe11CheckedHalfEi");
  const std::uint32_t trap = TrapIn(bytes, function);
  auto packed = prx::PackPrx(bytes);
  ASSERT_TRUE(std::holds_alternative<std::string>(packed)) << "accepted";
  // The expected text is built from the trap's own address and its distance from the function's
  // start. It therefore follows any relink of the sample: a section offset, then the demangled
  // function name and offset, then the reason and the advice.
  EXPECT_EQ(std::get<std::string>(packed), ".text+" + host::Hex(trap) +
                                               " (trap_probe::CheckedHalf(int)+" +
                                               host::Hex(trap - function.value) +
                                               "): teq, an instruction the console's CPU lacks "
                                               "(gcc writes teq where it can prove a division is "
                                               "by zero, -mdivide-breaks or not: make sure that "
                                               "divisor cannot be 0)");
}

TEST(PackagerPackTest, CommandRefusesATrapWithStatusOneAndWritesNothing) {
  const TempFolder folder;
  const std::string command = std::string(PRX_PACKAGER) + " pack " + SamplePath("trap.elf") + " " +
                              (folder / "out.prx").string() + " 2>" +
                              (folder / "error.txt").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string error = folder.Read("error.txt");
  for (const char* part : {"trap.elf: .text+0x", "CheckedHalf", "): teq,"}) {
    EXPECT_TRUE(Mentions(error, part)) << part << " in " << error;
  }
  // A refusal leaves no module behind, even though the input was readable.
  EXPECT_FALSE(folder.Exists("out.prx"));
}

// Writes `word` over the first instruction of a function of the linked sample.
void PutFirstInstruction(std::vector<std::uint8_t>& bytes, const std::string& function,
                         std::uint32_t word) {
  // The symbol is looked up in the unedited sample on disk, so its address holds however the
  // in-memory bytes were already changed.
  const prx::Elf32Symbol symbol = SymbolIn(SamplePath("sample.elf"), function);
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
  const host::Elf32Section& section = elf.sections.at(symbol.section);
  // Subtracting the section's address from the symbol's linked address, then adding the section's
  // file offset, gives the instruction's place in the file.
  PutU32(bytes, section.offset + (symbol.value - section.address), word);
}

TEST(PackagerPackTest, RefusesEachClassTheConsoleLacksOrTheHostIsUnsureOf) {
  const struct {
    std::uint32_t word;
    const char* refusal;
  } cases[] = {
      {0x70851002, "mul, an instruction the console's CPU lacks"},  // SPECIAL2
      {0x70821020, "clz (MIPS32 encoding), an instruction the console's CPU lacks"},
      {0x4C850000, "lwxc1, an instruction the console's CPU lacks"},  // COP1X
      {0x4C231020, "madd.s, an instruction the console's CPU lacks"},
      {0x00801001, "movf, an instruction the console's CPU lacks"},  // MOVCI
      {0x46000815, "recip.s, an instruction the console's CPU lacks"},
      {0x46000816, "rsqrt.s, an instruction the console's CPU lacks"},
      {0x46040812, "movz.s, an instruction the console's CPU lacks"},
      {0x46010811, "movt.s, an instruction the console's CPU lacks"},
      {0x46020A32, "c.eq.s (condition code 2), an instruction the console's CPU lacks"},
      {0x45050003, "bc1t (condition code 1), an instruction the console's CPU lacks"},
      {0x44620000, "mfhc1, an instruction the console's CPU lacks"},
      {0x049F0000, "synci, an instruction the console's CPU lacks"},
      {0xCC800000, "pref, an instruction the host console does not know the console's CPU to run"},
      {0x03E00408, "jr.hb, an instruction the host console does not know the console's CPU to run"},
  };
  // Each case patches a fresh copy, so the image holds exactly one such word and the message must
  // place it at module_start+0x0. Words the CPU lacks and words the host is unsure of are reported
  // with different wording.
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = SampleBytes("sample.elf");
    PutFirstInstruction(bytes, "module_start", c.word);
    auto packed = prx::PackPrx(bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(packed)) << c.refusal << ": accepted";
    EXPECT_TRUE(
        Mentions(std::get<std::string>(packed), "(module_start+0x0): " + std::string(c.refusal)))
        << std::get<std::string>(packed);
  }
}

TEST(PackagerPackTest, PacksTheConsolesOwnInstructionsAndOnlyWarnsOfItsVectorUnit) {
  const struct {
    std::uint32_t word;
    const char* warning;  // nothing for the console's own instructions the host runs
  } cases[] = {
      {0x0085102C, nullptr},  // max
      {0x00801016, nullptr},  // clz
      {0x0085001C, nullptr},  // madd
      {0x7C051520, nullptr},  // bitrev
      {0xD8820000,
       "(module_start+0x0): opcode 0x36, a vector-unit instruction: the host console "
       "does not run the console's vector unit"},
      {0xFC820000, "opcode 0x3f, a vector-unit instruction"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = SampleBytes("sample.elf");
    PutFirstInstruction(bytes, "module_start", c.word);
    auto packed = prx::PackPrx(bytes);
    // Every case still packs. The vector-unit words are reported only by PackWarning, which is
    // called separately and returns nothing for the console's own instructions.
    EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(packed))
        << host::HexWord(c.word) << ": " << std::get<std::string>(packed);
    const auto warning = prx::PackWarning(bytes);
    EXPECT_EQ(warning.has_value(), c.warning != nullptr) << host::HexWord(c.word);
    // The first vector-unit warning is checked with its location and full wording, the second only
    // by its opcode part.
    if (warning && c.warning) {
      EXPECT_TRUE(Mentions(*warning, c.warning)) << *warning;
    }
  }
}

TEST(PackagerPackTest, CommandWarnsOfTheVectorUnitAndStillWritesTheModule) {
  const TempFolder folder;
  std::vector<std::uint8_t> bytes = SampleBytes("sample.elf");
  PutFirstInstruction(bytes, "module_start", 0xD8820000);
  const std::string input = (folder / "vector.elf").string();
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string command = std::string(PRX_PACKAGER) + " pack " + input + " " +
                              (folder / "out.prx").string() + " 2>" +
                              (folder / "error.txt").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // A warning keeps status 0 and the module is still written. The warning goes to stderr, prefixed
  // with the input's name.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string error = folder.Read("error.txt");
  EXPECT_TRUE(Mentions(error, "vector.elf: warning: .text+0x")) << error;
  EXPECT_TRUE(Mentions(error, "vector-unit instruction")) << error;
  EXPECT_TRUE(folder.Exists("out.prx"));
}

// Renames a section of the linked image in place; `to` is no longer than `from`.
void RenameSection(std::vector<std::uint8_t>& bytes, const std::string& from,
                   const std::string& to) {
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
  const host::Elf32Section& names = elf.sections.at(elf.header.sectionNamesIndex);
  // The terminator is part of the search, so a name that merely begins with from is not matched.
  const std::string wanted = from + '\0';
  const auto begin = bytes.begin() + names.offset;
  const auto at = std::search(begin, begin + names.size, wanted.begin(), wanted.end());
  ASSERT_NE(at, begin + names.size) << from;
  // from's bytes are zeroed before to is copied in, so a shorter name stays terminated. The string
  // table keeps its size, and every other name keeps its offset.
  std::fill(at, at + static_cast<std::ptrdiff_t>(from.size()), 0);
  std::copy(to.begin(), to.end(), at);
}

// Makes the R_MIPS_26 call to `symbol` in .rel.text a relocation of `type`.
void RetypeCallTo(std::vector<std::uint8_t>& bytes, const std::string& symbol, std::uint8_t type) {
  const auto elf = std::get<host::Elf32File>(host::ReadElf32(bytes));
  const auto symbols = std::get<std::vector<prx::Elf32Symbol>>(prx::ReadSymbols(bytes, elf));
  for (const host::Elf32Section& section : elf.sections) {
    if (section.name != ".rel.text") continue;
    // .rel.text holds 8-byte entries: an offset, then an info word whose low byte is the
    // relocation type and whose upper 24 bits index the symbol table. Only the first call to
    // symbol is retyped, by rewriting that low byte.
    for (std::uint32_t at = section.offset; at < section.offset + section.size; at += 8) {
      const std::uint32_t info = *host::ByteReader(bytes).U32(at + 4);
      if ((info & 0xFF) == host::kRelocation26 && symbols.at(info >> 8).name == symbol) {
        PutU8(bytes, at + 4, type);
        return;
      }
    }
  }
  // FAIL records a fatal failure but returns only from this helper. The caller goes on to pack an
  // image that was not changed.
  FAIL() << "no call to " << symbol;
}

struct BrokenImage {
  std::string name;
  std::function<void(std::vector<std::uint8_t>&)> breakIt;
  std::vector<std::string> reasons;  // distinctive parts of the message
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const BrokenImage& value, std::ostream* out) { *out << value.name; }

class PackRefusalTest : public ::testing::TestWithParam<BrokenImage> {};

// Every case starts from the linked sample; breakIt either edits it in place or replaces it
// outright.
TEST_P(PackRefusalTest, RefusesWithItsReason) {
  std::vector<std::uint8_t> bytes = SampleBytes("sample.elf");
  GetParam().breakIt(bytes);
  auto packed = prx::PackPrx(bytes);
  ASSERT_TRUE(std::holds_alternative<std::string>(packed)) << "accepted";
  for (const std::string& reason : GetParam().reasons) {
    EXPECT_TRUE(Mentions(std::get<std::string>(packed), reason)) << std::get<std::string>(packed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BrokenImages, PackRefusalTest,
    ::testing::Values(
        BrokenImage{"AConsoleModule",
                    [](auto& b) { b = SampleBytes("sample.prx"); },
                    {"not a linked MIPS executable"}},
        BrokenImage{"NotLinkedAtZero",
                    [](auto& b) {
                      const auto elf = std::get<host::Elf32File>(host::ReadElf32(b));
                      // The word 8 bytes into the first ELF32 program header is its virtual
                      // address. Moving it to 0x1000 must be refused, with that address named.
                      PutU32(b, elf.header.programHeaderOffset + 8, 0x1000);
                    },
                    {"linked at 0x1000"}},
        BrokenImage{
            "NoModuleInfo",
            [](auto& b) { RenameSection(b, ".rodata.sceModuleInfo", ".rodata.sceModuleInfX"); },
            {"no .rodata.sceModuleInfo"}},
        BrokenImage{"StaticConstructors",
                    [](auto& b) { RenameSection(b, ".rodata.sceNid", ".init_array"); },
                    {".init_array", "constructors"}},
        BrokenImage{
            "CoprocessorZeroInstruction",
            [](auto& b) { PutFirstInstruction(b, "module_start", 0x401A6000); },
            {".text+", "(module_start+0x0): mfc0", "an instruction a user module may not run"}},
        BrokenImage{"SeveralForbiddenInstructions",
                    [](auto& b) {
                      // Two functions get the same forbidden word. The refusal names each word and
                      // then gives their total, rather than stopping at the first.
                      PutFirstInstruction(b, "module_start", 0x00000034);
                      PutFirstInstruction(b, "_Z6Doublei", 0x00000034);
                    },
                    {": teq, ", "; 2 forbidden words in all"}},
        BrokenImage{"RelocationTheConsoleCannotApply",
                    [](auto& b) { RetypeCallTo(b, "sceDisplayWaitVblankStart", 7); },
                    {"section .text", "type 7", "sceDisplayWaitVblankStart"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
