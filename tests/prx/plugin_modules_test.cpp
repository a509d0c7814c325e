// The shipped console modules as the build makes them: what they import and export, and that
// their code is MIPS II with no floating point.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "common/byte_reader.h"
#include "common/file_bytes.h"
#include "common/hex_text.h"
#include "common/nid.h"
#include "cpu/forbidden_instruction.h"
#include "loader/elf32_file.h"
#include "loader/prx_file.h"
#include "services/service_table.h"
#include "support/host_command.h"
#include "support/temp_folder.h"

namespace {

// Reads PLUGIN_DIR/name and parses it as a packed module. A failed read or a failed parse throws,
// with the file name in front of the message, so the test stops at once instead of checking an
// empty module.
host::PrxFile ReadModule(const std::string& name) {
  const auto bytes = host::ReadFileBytes(std::string(PLUGIN_DIR) + "/" + name);
  if (auto* error = std::get_if<std::string>(&bytes))
    throw std::runtime_error(name + ": " + *error);
  auto read = host::ReadPrx(std::get<std::vector<std::uint8_t>>(bytes));
  if (auto* error = std::get_if<std::string>(&read)) throw std::runtime_error(name + ": " + *error);
  return std::get<host::PrxFile>(read);
}

// Returns the little word at a virtual address by finding the segment whose file bytes hold all
// four of its bytes. Memory past fileSize, which is not in the file, never matches. If no segment
// matches, it records a non-fatal failure and returns 0.
std::uint32_t WordAt(const host::PrxFile& prx, std::uint32_t address) {
  for (const host::PrxSegment& segment : prx.segments) {
    // Example: a segment at 0x100 with fileSize 8 accepts 0x104 but not 0x105, because 0x105 + 4
    // runs one byte past 0x108.
    if (address >= segment.address && address + 4 <= segment.address + segment.fileSize) {
      return host::ByteReader(segment.bytes).U32(address - segment.address).value_or(0);
    }
  }
  ADD_FAILURE() << "no file bytes at " << address;
  return 0;
}

// Sets make the comparison ignore both order and duplicates, so a service that is imported twice
// still counts once.
struct ModuleCase {
  const char* file;
  const char* name;
  std::set<std::string> exports;
  std::set<std::string> imports;  // "library:service"
};

const ModuleCase kModules[] = {
    {"tolvaric.prx",
     "Tolvaric PRX",
     {"module_start", "module_info"},
     {"sceCtrl:sceCtrlPeekBufferPositive", "sceDisplay:sceDisplaySetFrameBuf",
      "sceDisplay:sceDisplaySetMode", "sceDisplay:sceDisplayWaitVblankStart",
      "sceGe_user:sceGeEdramGetAddr", "IoFileMgrForUser:sceIoClose", "IoFileMgrForUser:sceIoOpen",
      "IoFileMgrForUser:sceIoRead", "IoFileMgrForUser:sceIoRemove", "IoFileMgrForUser:sceIoRename",
      "IoFileMgrForUser:sceIoWrite", "ModuleMgrForUser:sceKernelSelfStopUnloadModule",
      "ThreadManForUser:sceKernelCreateThread", "ThreadManForUser:sceKernelStartThread"}},
    {"quorrant.prx",
     "Quorrant",
     {},
     {"sceCtrl:sceCtrlPeekBufferPositive", "sceDisplay:sceDisplayWaitVblankStart",
      "sceGe_user:sceGeListEnQueue", "sceGe_user:sceGeListSync",
      "sceGe_user:sceGeListUpdateStallAddr", "ThreadManForUser:sceKernelCreateThread",
      "ThreadManForUser:sceKernelStartThread", "UtilsForUser:sceKernelDcacheWritebackRange"}},
};

// Every import must resolve to a known service, and the list of imports must match exactly. Each
// stub must still be the word 0x03E00008 (jr $ra) followed by a zero delay-slot word.
TEST(PluginModules, EachImportsExactlyTheServicesItCallsThroughPlainStubs) {
  for (const ModuleCase& module : kModules) {
    SCOPED_TRACE(module.file);
    const host::PrxFile prx = ReadModule(module.file);
    EXPECT_EQ(prx.info.name, module.name);
    EXPECT_EQ(prx.info.attributes, 0u) << "a user module";
    EXPECT_EQ(prx.info.versionMajor, 1u);
    EXPECT_EQ(prx.info.versionMinor, 1u);
    std::set<std::string> imports;
    for (const host::PrxImport& library : prx.imports) {
      // Every imported library must carry this same attributes word.
      EXPECT_EQ(library.attributes, 0x4001u);
      for (const host::PrxImportedFunction& function : library.functions) {
        const host::ServiceRow* service = host::FindService(library.library, function.nid);
        // ASSERT ends the whole test, so an unknown NID is never given a name.
        ASSERT_NE(service, nullptr) << library.library << " NID " << function.nid;
        imports.insert(library.library + ":" + std::string(service->name));
        EXPECT_EQ(WordAt(prx, function.stubAddress), 0x03E00008u) << service->name;
        EXPECT_EQ(WordAt(prx, function.stubAddress + 4), 0u) << service->name;
      }
    }
    EXPECT_EQ(imports, module.imports);

    // Only the NIDs of module_start and module_info are recognised, by hashing those two names.
    // Other exported NIDs are ignored, so an empty expectation means neither of the two appears.
    std::set<std::string> exports;
    for (const host::PrxExport& table : prx.exports) {
      EXPECT_FALSE(table.library.has_value()) << "only the system export";
      // Functions and variables are searched alike, so module_info counts whether it is exported
      // as a function or as a variable.
      for (const auto* symbols : {&table.functions, &table.variables}) {
        for (const host::PrxExportedSymbol& symbol : *symbols) {
          for (const char* name : {"module_start", "module_info"}) {
            if (host::NidOf(name) == symbol.nid) exports.insert(name);
          }
        }
      }
    }
    EXPECT_EQ(exports, module.exports);
  }
}

// Every instruction of the console's MIPS II integer set (no coprocessor 1, nothing of MIPS III
// and later, no traps), by the names the cross disassembler gives them.
const std::set<std::string> kMips2Integer = {
    "add",   "addi",  "addiu", "addu", "and",   "andi", "beq",     "beql",  "bgez", "bgezal",
    "bgezl", "bgtz",  "bgtzl", "blez", "blezl", "bltz", "bltzal",  "bltzl", "bne",  "bnel",
    "break", "div",   "divu",  "j",    "jal",   "jalr", "jr",      "lb",    "lbu",  "lh",
    "lhu",   "ll",    "lui",   "lw",   "lwl",   "lwr",  "mfhi",    "mflo",  "mthi", "mtlo",
    "mult",  "multu", "neg",   "negu", "nor",   "or",   "ori",     "sb",    "sc",   "sh",
    "sll",   "sllv",  "slt",   "slti", "sltiu", "sltu", "sra",     "srav",  "srl",  "srlv",
    "sub",   "subu",  "sw",    "swl",  "swr",   "sync", "syscall", "xor",   "xori",
};

// Disassembles the unpacked ELF images with the cross objdump. no-aliases makes it print base
// mnemonics, such as "sll" in place of "nop", so each one can be looked up in kMips2Integer.
TEST(PluginModules, CodeIsMips2IntegerOnly) {
  for (const char* module : {"tolvaric", "quorrant"}) {
    SCOPED_TRACE(module);
    const std::string image =
        std::string(CONSOLE_MODULES_DIR) + "/" + module + "/" + module + ".elf";
    const std::string command = "mipsel-linux-gnu-objdump -d -M no-aliases '" + image + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int instructions = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      // Instruction lines: "  addr:\tword \tmnemonic\toperands".
      const std::string text(line);
      const auto firstTab = text.find('\t');
      const auto secondTab = text.find('\t', firstTab + 1);
      // Headers, labels and blank lines have fewer than two tabs and are skipped.
      if (firstTab == std::string::npos || secondTab == std::string::npos) continue;
      // Example: "  80:\t27bdfff0 \taddiu\tsp,sp,-16\n" yields "addiu". If no tab or newline
      // follows, end is npos and substr takes the rest of the line.
      const auto end = text.find_first_of("\t\n", secondTab + 1);
      const std::string mnemonic = text.substr(secondTab + 1, end - secondTab - 1);
      ++instructions;
      EXPECT_TRUE(kMips2Integer.contains(mnemonic)) << text;
    }
    // A nonzero status means objdump failed, for example on a missing image. That run would also
    // have read no lines.
    EXPECT_EQ(pclose(pipe), 0) << command;
    // The minimum keeps an empty or truncated disassembly from passing with nothing checked.
    EXPECT_GT(instructions, 100);
  }
}

// What the packager refuses, looked for in what it let through: section by section, since the
// read-only data that shares the code's segment may look like anything.
TEST(PluginModules, CodeHoldsNoInstructionTheConsoleRefuses) {
  for (const char* file : {"tolvaric.prx", "quorrant.prx"}) {
    SCOPED_TRACE(file);
    const auto read = host::ReadFileBytes(std::string(PLUGIN_DIR) + "/" + file);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(read));
    const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
    const auto elf = host::ReadElf32(bytes);
    ASSERT_TRUE(std::holds_alternative<host::Elf32File>(elf));
    int words = 0;
    for (const host::Elf32Section& section : std::get<host::Elf32File>(elf).sections) {
      // Only executable sections are scanned, so data in the same segment cannot cause false
      // matches.
      if (!section.Executable()) continue;
      const host::ByteReader code(host::SectionData(bytes, section));
      // Trailing bytes that do not fill a whole word are not checked.
      for (std::uint32_t at = 0; at + 4 <= code.size(); at += 4, ++words) {
        const auto found = host::FindForbidden(*code.U32(at));
        // gtest evaluates the streamed message only when the expectation fails, so found is
        // dereferenced only when it holds a value.
        EXPECT_FALSE(found.has_value())
            << section.name << "+" << host::Hex(at) << ": " << found->mnemonic;
      }
    }
    EXPECT_GT(words, 100);
  }
}

}  // namespace

namespace {

// Runs the default demo's first frames on a fresh stick with the game's engine held `busy` frames
// behind, tracing the engine's calls.
struct BusyRun {
  HostResult result;
  std::string trace;
};

// Each run gets a fresh temporary folder for the stick, with stick/seplugins/tolvaric already
// made. The host runs 240 frames with the engine delayed by busy frames. Only GE calls are traced,
// and the modules are loaded as plugins in the given order.
BusyRun RunBusy(const std::vector<std::string>& modules, const std::string& busy) {
  TempFolder folder;
  folder.MakeFolder("stick/seplugins/tolvaric");
  const std::string trace = (folder / "trace.txt").string();
  std::vector<std::string> arguments = {"--stick",       (folder / "stick").string(),
                                        "--frames",      "240",
                                        "--busy-engine", busy,
                                        "--trace",       trace,
                                        "--trace-only",  "ge"};
  for (const std::string& module : modules) arguments.insert(arguments.end(), {"--plugin", module});
  BusyRun run{RunHost(arguments), ""};
  run.trace = folder.Read("trace.txt");
  return run;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" in "aaaa" counts 3. An empty
  // pattern counts text.size() + 1.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The working module runs behind tolvaric. It must exit cleanly, never trigger the "had queued"
// report, and enqueue on fewer than every frame but more than 100 of the 240.
TEST(BusyEngine, QuorrantSkipsFramesAndNeverRewritesAListTheEngineHolds) {
  const BusyRun run = RunBusy(
      {std::string(PLUGIN_DIR) + "/tolvaric.prx", std::string(PLUGIN_DIR) + "/quorrant.prx"}, "3");
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.out.find("had queued"), std::string::npos) << run.result.out;
  // Some frames are skipped, most are drawn.
  const int lists = Count(run.trace, "quorrant.prx: sceGeListEnQueue(");
  EXPECT_LT(lists, 240);
  EXPECT_GT(lists, 100);
  // Nothing stalls for good: no list runs away or is dropped.
  EXPECT_EQ(run.trace.find("GE list"), std::string::npos) << run.trace;
}

// The variant built without the sync call is expected to rewrite a list the engine still holds.
// The host reports the write and exits with status 1.
TEST(BusyEngine, QuorrantInItsFirstOrderRewritesAQueuedListAndIsReported) {
  const std::string withoutSync =
      std::string(CONSOLE_MODULES_DIR) + "/test-modules/quorrant_without_sync.prx";
  const BusyRun run = RunBusy({withoutSync}, "3");
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find(": quorrant_without_sync wrote 0x"), std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("which the graphics engine had queued (list "), std::string::npos)
      << run.result.out;
  // Exactly 240 enqueues means it never skips a frame, which leaves it rewriting a list that is
  // still queued.
  EXPECT_EQ(Count(run.trace, "quorrant_without_sync.prx: sceGeListEnQueue("), 240);
}

}  // namespace
