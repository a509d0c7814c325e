// Console modules on the host console: a module that misbehaves is stopped alone with a clear
// reason, bad pointers never reach the host, and loading refuses what it cannot bind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/file_bytes.h"
#include "common/hex_text.h"
#include "common/nid.h"
#include "console/errors.h"
#include "machine/machine.h"
#include "run/plugin_host.h"
#include "sample_files.h"
#include "services/service_costs.h"
#include "support/host_command.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

// Joins the build's probe folder and a file name; tests use it both for probe.prx, which they
// load, and for probe.elf, whose symbol table locates the probe's functions.
std::string ProbePath(const std::string& name) { return std::string(PRX_PROBE_DIR) + "/" + name; }

// What one in-process plugin-host run left behind: its exit status, what it wrote to standard
// output and standard error, and the text of the trace file, read once the run has returned.
struct HostRun {
  int status;
  std::string out;
  std::string err;
  std::string trace;
};

class ConsoleRuntimeTest : public ::testing::Test {
 protected:
  // Each run is given folder/stick as its memory stick, so that folder is made before any test
  // writes its scenario or reads back the files the probe writes there.
  ConsoleRuntimeTest() { std::filesystem::create_directories(folder / "stick"); }

  // Runs the probe beside quorrant.prx, the probe told what to do through ms0:/probe.txt; the
  // probe loads first, at the first module address, unless `probeSecond`.
  HostRun RunProbe(const std::string& scenario, int frames = 8,
                   const std::string& probe = ProbePath("probe.prx"), bool probeSecond = false,
                   const std::vector<std::string>& extra = {},
                   const std::string& instructionLimit = "3000000") {
    // Written before every run, so a test that loops over cases hands each run its own scenario in
    // the one shared folder.
    folder.Write("stick/probe.txt", scenario);
    const std::string trace = (folder / "trace.txt").string();
    const std::string stick = (folder / "stick").string();
    const std::string quorrant = PluginPath("quorrant.prx");
    const std::string frameCount = std::to_string(frames);
    // The first module named is the first loaded. Tests that locate a fault with base
    // kFirstModuleAddress plus a symbol's offset rely on the probe coming first, the default.
    const std::string& first = probeSecond ? quorrant : probe;
    const std::string& second = probeSecond ? probe : quorrant;
    // The fixed options of every run: no picture, a trace file in the test's folder and an
    // instruction limit that defaults to three million; `extra` comes after them.
    const char* argv[] = {"plugin-host",
                          "--stick",
                          stick.c_str(),
                          "--plugin",
                          first.c_str(),
                          "--plugin",
                          second.c_str(),
                          "--frames",
                          frameCount.c_str(),
                          "--picture",
                          "none",
                          "--instruction-limit",
                          instructionLimit.c_str(),
                          "--trace",
                          trace.c_str()};
    // The pointers point into `extra` and the local strings above, all of which outlive the
    // RunPluginHost call that reads them.
    std::vector<const char*> arguments(std::begin(argv), std::end(argv));
    for (const std::string& argument : extra) arguments.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    // Runs plugin-host in this process with string streams standing in for its output, so tests
    // can read it without starting a program.
    const int status =
        RunPluginHost(static_cast<int>(arguments.size()), arguments.data(), out, err);
    return {status, out.str(), err.str(), folder.Read("trace.txt")};
  }

  TempFolder folder;
};

// Each scenario makes the probe fault in a different way. The run must fail, the fault line must
// give the address and the function it lies in, and quorrant, loaded beside it, must keep going.
TEST_F(ConsoleRuntimeTest, AFaultStopsOnlyTheFaultingModuleAndSaysWhereAndWhy) {
  const struct {
    const char* scenario;
    const char* function;  // the probe's function the fault lies in
    const char* reason;
  } cases[] = {
      {"read", "ProbeReadUnmapped", "read from unmapped address 0x10"},
      {"write", "ProbeWriteUnmapped", "write to unmapped address 0x10"},
      {"unaligned", "ProbeUnalignedRead", "or an unaligned one"},
      {"kernel", "ProbeKernelRead", "read from a kernel address (0x80000000 and above)"},
      {"kernel-ram", "ProbeKernelRamRead",
       "read from 0x08000000, kernel RAM a user module may not reach"},
      {"raw-syscall", "ProbeRawSyscall",
       "system call outside an import stub: on the console its number is assigned at load"},
      {"code-forbidden", "ProbePatchable", "instruction the console's CPU lacks: tne"},
      {"instruction", "ProbeUnknownInstruction", "unknown instruction 0xEC000000"},
      {"jump", nullptr, "jump out of the module"},
      // Named at the jump, with its target.
      {"jump-kernel", "ProbeJumpKernel",
       " to 0x88800000, a kernel address a user module may not reach"},
      {"jump-unaligned", "ProbeJumpUnaligned", "2, an unaligned address"},
      {"divide", "ProbeDivideByZero", "division by zero (break 7)"},
      {"loop", "ProbeEndlessLoop",
       "ran more instructions than the limit (3000000) without waiting: an endless loop? "
       "plugin-host's --instruction-limit N sets the limit"},
  };
  // The probe loads first in RunProbe's default order, so its symbols' offsets are counted from
  // here.
  const std::uint32_t base = host::kFirstModuleAddress;  // the probe loads first
  for (const auto& c : cases) {
    const HostRun run = RunProbe(c.scenario);
    EXPECT_EQ(run.status, kExitModuleFailed) << c.scenario << "\n" << run.err;
    // Every case expects the fault in frame 2, and the address that follows is parsed from its
    // eight hex digits.
    const std::string prefix = "probe.prx: \"probe\" 1.0 stopped by a CPU fault in frame 2 at 0x";
    const auto line = run.out.find(prefix);
    ASSERT_NE(line, std::string::npos) << c.scenario << "\n" << run.out;
    // Takes the eight characters after "0x" as a hex number: text reading "0x08804000" would give
    // 0x08804000.
    const std::uint32_t address = std::stoul(run.out.substr(line + prefix.size(), 8), nullptr, 16);
    if (c.function != nullptr) {
      // The ELF's symbol value is an offset from the image start, so the fault must lie in [base +
      // value, base + value + size).
      const prx::Elf32Symbol symbol = SymbolIn(ProbePath("probe.elf"), c.function);
      EXPECT_GE(address, base + symbol.value) << c.scenario;
      EXPECT_LT(address, base + symbol.value + symbol.size) << c.scenario;
      // The line names the function from the symbols the module carries.
      const std::string where = " (" + std::string(c.function) + "+" +
                                host::Hex(address - base - symbol.value) + " in probe.prx): ";
      // The function name and offset must start right after the eight address digits. A fault 0x10
      // bytes into the function is written as that function plus host::Hex(0x10).
      EXPECT_EQ(run.out.find(where, line), line + prefix.size() + 8) << c.scenario << run.out;
    } else {
      // With no probe function named, the fault must be reported at exactly 0x08F00000.
      EXPECT_EQ(address, 0x08F00000u) << c.scenario;
    }
    // The search starts at the fault line, so a reason printed before it does not count.
    EXPECT_NE(run.out.find(c.reason, line), std::string::npos) << c.scenario << "\n" << run.out;
    // The trace records the same stop, with the frame number it was written in at the front.
    EXPECT_NE(run.trace.find("frame 2 module \"probe\" stopped by a CPU fault in frame 2 at 0x"),
              std::string::npos)
        << run.trace;
    // The other module goes on to the last frame.
    EXPECT_NE(run.out.find("quorrant.prx: \"Quorrant\" 1.1 loaded"), std::string::npos);
    // Eight frames run, numbered 0 to 7, so a quorrant enqueue in frame 7 shows it kept running to
    // the last frame after the probe stopped in frame 2.
    EXPECT_NE(run.trace.find("frame 7 quorrant.prx: sceGeListEnQueue("), std::string::npos)
        << c.scenario;
  }
}

// The probe with its marker instruction (every one of them, with `all`) replaced by `word`,
// written beside the test's stick.
std::string ProbeHolding(TempFolder& folder, std::uint32_t word,
                         std::uint32_t markerWord = 0x24001234, bool all = false) {
  // std::get throws if the file could not be read, which ends the test at once rather than
  // patching nothing.
  auto read = host::ReadFileBytes(ProbePath("probe.prx"));
  auto& bytes = std::get<std::vector<std::uint8_t>>(read);
  std::uint8_t marker[4];
  // The search pattern is the marker word's bytes in host byte order.
  std::memcpy(marker, &markerWord, 4);
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
  // Only an expectation: with no marker found the loop below is skipped and the probe is written
  // out unchanged.
  EXPECT_NE(at, bytes.end());
  // Replaces the first match and, when `all` is set, each later one. The search resumes past the
  // four bytes just written, so the new word is never matched again.
  while (at != bytes.end()) {
    PutU32(bytes, static_cast<std::uint64_t>(at - bytes.begin()), word);
    if (!all) break;
    at = std::search(at + 4, bytes.end(), std::begin(marker), std::end(marker));
  }
  // Always the same name, so each call overwrites the last patched probe, and the reports these
  // tests check name "patched.prx".
  const std::string path = (folder / "patched.prx").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Each forbidden word sits in ProbeForbidden in place of its marker. The fault must be reported
// inside that function even for a trap whose condition never holds.
TEST_F(ConsoleRuntimeTest, AnInstructionTheConsoleRefusesFaultsWhereItStandsEvenUntaken) {
  const struct {
    std::uint32_t word;
    const char* reason;
  } cases[] = {
      // teq $zero, $ra: $ra is never zero there, so a generic MIPS core would run past it.
      {0x001F0034, "instruction the console's CPU lacks: teq"},
      {0x040C0001, "instruction the console's CPU lacks: teqi"},  // 0 == 1: untaken
      {0x40806000, "instruction a user module may not run: mtc0"},
      {0x40086000, "instruction a user module may not run: mfc0"},
      {0xBFB90000, "instruction a user module may not run: cache"},
      {0x46200000, "instruction the console's CPU lacks: add.d"},
      {0xDFA00000, "instruction the console's CPU lacks: ld"},
      {0x70000002, "instruction the console's CPU lacks: mul"},
      {0x4C000000, "instruction the console's CPU lacks: lwxc1"},
      {0x00000001, "instruction the console's CPU lacks: movf"},
      {0x46000015, "instruction the console's CPU lacks: recip.s"},
      {0x46000A32, "instruction the console's CPU lacks: c.eq.s (condition code 2)"},
      {0x44600000, "instruction the console's CPU lacks: mfhc1"},
      {0x041F0000, "instruction the console's CPU lacks: synci"},
      {0xCC000000, "instruction the host console does not know the console's CPU to run: pref"},
      {0xD8000000, "vector-unit instruction (opcode 0x36): the host console does not run"},
  };
  // The probe loads first, so the function lies at kFirstModuleAddress plus this symbol's offset,
  // as the checks below assume.
  const prx::Elf32Symbol function = SymbolIn(ProbePath("probe.elf"), "ProbeForbidden");
  for (const auto& c : cases) {
    // Each case writes its own patched.prx over the last one, and the "forbidden" scenario runs
    // the code that now holds the word.
    const HostRun run = RunProbe("forbidden", 8, ProbeHolding(folder, c.word));
    EXPECT_EQ(run.status, kExitModuleFailed) << host::HexWord(c.word) << "\n" << run.err;
    const std::string prefix = "patched.prx: \"probe\" 1.0 stopped by a CPU fault in frame 2 at 0x";
    const auto line = run.out.find(prefix);
    ASSERT_NE(line, std::string::npos) << host::HexWord(c.word) << "\n" << run.out;
    const std::uint32_t address = std::stoul(run.out.substr(line + prefix.size(), 8), nullptr, 16);
    EXPECT_GE(address, host::kFirstModuleAddress + function.value);
    EXPECT_LT(address, host::kFirstModuleAddress + function.value + function.size);
    EXPECT_NE(run.out.find(c.reason, line), std::string::npos) << run.out;
    EXPECT_NE(run.trace.find("frame 7 quorrant.prx: sceGeListEnQueue("), std::string::npos)
        << host::HexWord(c.word);
  }
}

TEST_F(ConsoleRuntimeTest, TheConsolesOwnInstructionsRunWhereAGenericCoreWouldFault) {
  // max, clz, madd and bitrev, each writing only $zero or HI and LO.
  for (const std::uint32_t word : {0x03FF002Cu, 0x03E00016u, 0x03FF001Cu, 0x7C1F0520u}) {
    // Both must hold: no fault line in the output and exit status 0, so the replaced word ran and
    // the probe went on.
    const HostRun run = RunProbe("forbidden", 8, ProbeHolding(folder, word));
    EXPECT_EQ(run.out.find("stopped by a CPU fault"), std::string::npos)
        << host::HexWord(word) << "\n"
        << run.out;
    EXPECT_EQ(run.status, 0) << host::HexWord(word) << "\n" << run.err;
  }
}

TEST_F(ConsoleRuntimeTest, AMebibyteOfForbiddenWordsLoadsInFewHooksAndTheFirstRunFaults) {
  // Every 0x24005678 marker becomes teq, far more forbidden words than the hook limit allows.
  const std::string patched = ProbeHolding(folder, 0x001F0034, 0x24005678, true);  // teq
  host::Machine machine;
  // Loaded straight into a Machine, without plugin-host, so the core's hook count can be read
  // after loading.
  ASSERT_NE(machine.LoadModule(patched).module, nullptr);
  ASSERT_NE(machine.core(), nullptr);
  // At least one hook, and no more than kMostForbiddenHooks however many words there are.
  EXPECT_GT(machine.core()->ForbiddenHookCount(), 0u);
  EXPECT_LE(machine.core()->ForbiddenHookCount(), host::MipsCore::kMostForbiddenHooks);
  // This machine is shut down before plugin-host runs the same file on a machine of its own.
  machine.Shutdown();
  const HostRun run = RunProbe("markers", 8, patched);
  EXPECT_EQ(run.status, kExitModuleFailed) << run.err;
  const prx::Elf32Symbol markers = SymbolIn(ProbePath("probe.elf"), "ProbeMarkers");
  // The fault lies at offset 0 of ProbeMarkers, on the first teq the function reaches.
  const std::string where = " at " + host::HexWord(host::kFirstModuleAddress + markers.value) +
                            " (ProbeMarkers+0x0 in patched.prx): instruction the console's CPU "
                            "lacks: teq";
  EXPECT_NE(run.out.find("patched.prx: \"probe\" 1.0 stopped by a CPU fault in frame 2" + where),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.trace.find("frame 7 quorrant.prx: sceGeListEnQueue("), std::string::npos);
}

TEST_F(ConsoleRuntimeTest, TheShippedModulesNeedNoHooksAndNoStoreOfTheirsMeetsTheWatchOnCode) {
  // Their read-only data holds words that look like forbidden instructions; their code none. Their
  // data lies on pages apart from their code, so their stores run at full speed.
  host::Machine machine;
  // R is held only in frame 1; every other frame has no buttons down.
  machine.SetInput([](int frame) { return frame == 1 ? kButtonR : ButtonSet{0}; });
  for (const char* module : {"tolvaric.prx", "quorrant.prx"}) {
    ASSERT_NE(machine.LoadModule(PluginPath(module)).module, nullptr) << module;
  }
  // Checked right after loading, before any frame has run.
  EXPECT_EQ(machine.core()->ForbiddenHookCount(), 0u);
  for (int frame = 0; frame < 70; ++frame) machine.RunFrame();
  // After seventy frames of both modules, not one store was caught writing to code.
  EXPECT_EQ(machine.core()->CodeStoresCaught(), 0u);
}

TEST_F(ConsoleRuntimeTest, AThreadThatNeverWaitsIsPreemptedEachFrameUntilItsLimitStopsIt) {
  // A limit of ten million: past the budget of three frames, inside that of three.
  const HostRun run = RunProbe("loop", 8, ProbePath("probe.prx"), false, {}, "10000000");
  EXPECT_EQ(run.status, kExitModuleFailed) << run.err;
  // The stop must come in frame 4, not in frame 2 where the loop starts, so running into a frame's
  // end does not by itself stop the thread.
  EXPECT_NE(run.out.find("stopped by a CPU fault in frame 4 at "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ran more instructions than the limit (10000000) without waiting"),
            std::string::npos)
      << run.out;
  // quorrant, of higher priority, draws in every frame the loop runs in and after.
  for (int frame = 2; frame < 8; ++frame) {
    EXPECT_NE(run.trace.find("frame " + std::to_string(frame) + " quorrant.prx: sceGeListEnQueue("),
              std::string::npos)
        << frame;
  }
}

TEST_F(ConsoleRuntimeTest, AServiceCallCountsAgainstTheCallersLimit) {
  // 20,000 opens of a missing name run few instructions of their own, but each call counts as
  // over a thousand, the call and the name looked up: a limit of three million stops them.
  HostRun run = RunProbe("opens");
  EXPECT_EQ(run.status, kExitModuleFailed) << run.err;
  EXPECT_NE(run.out.find("ran more instructions than the limit (3000000) without waiting"),
            std::string::npos)
      << run.out;
  // The probe writes this file only after its last open, so its absence shows the limit stopped it
  // first.
  EXPECT_FALSE(std::filesystem::exists(folder / "stick/opens-done.bin"));
  // With forty million and twelve frames the same opens finish, the run ends with kExitRan and the
  // file holds "done".
  run = RunProbe("opens", 12, ProbePath("probe.prx"), false, {}, "40000000");
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  EXPECT_EQ(folder.Read("stick/opens-done.bin"), "done");
}

TEST_F(ConsoleRuntimeTest, ALoopOfCostlyCallsIsStoppedByTheLimitAfterTheFewItPaysFor) {
  // Each call is charged at least what it touches, so ten million instructions' worth holds only
  // so many of them however little code the loop runs; uncharged, tens of thousands would fit.
  constexpr std::uint64_t kLimit = 10'000'000;
  // Each case's least charge is the cost of touching 16 MiB, or of a nesting depth or path length,
  // in that service's cost units.
  constexpr std::uint64_t k16MiB = 16 * 1024 * 1024;
  const struct {
    const char* scenario;
    const char* call;
    std::uint64_t leastCharge;
  } cases[] = {
      {"stack-loop", "sceKernelCreateThread(\"stack\"", k16MiB / host::kStackBytesPerCycle},
      {"cache-loop", "sceKernelDcacheWritebackInvalidateRange(",
       k16MiB / host::kCacheLineSize * host::kCyclesPerCacheLine},
      {"writeback-loop", "sceKernelDcacheWritebackRange(",
       k16MiB / host::kCacheLineSize * host::kCyclesPerCacheLine},
      {"nest", "sceIoGetstat(\"x\"", 60 * host::Stick::kWorkPerLevel / 4},
      {"long-paths", "sceIoGetstat(\"ms0:/aaa", 1018 * host::Stick::kWorkPerPathByte / 4},
  };
  // --trace-all puts into the trace even the calls that change nothing, so every one of the
  // probe's calls can be counted.
  for (const auto& c : cases) {
    const HostRun run = RunProbe(c.scenario, 8, ProbePath("probe.prx"), false, {"--trace-all"},
                                 std::to_string(kLimit));
    EXPECT_NE(run.out.find("ran more instructions than the limit"), std::string::npos)
        << c.scenario << "\n"
        << run.out;
    // The probe's calls, and whatever calls the trace left out of a full frame.
    const std::string probeCall = std::string("probe.prx: ") + c.call;
    std::uint64_t calls = 0;
    // Counts each traced call of the probe to the service under test.
    for (auto at = run.trace.find(probeCall); at != std::string::npos;
         at = run.trace.find(probeCall, at + 1)) {
      ++calls;
    }
    // Where the trace left calls out of a full frame, " trace: " is followed by how many, and that
    // count is added.
    const std::string leftOut = " trace: ";
    for (auto at = run.trace.find(leftOut); at != std::string::npos;
         at = run.trace.find(leftOut, at + 1)) {
      // std::stoull reads the leading digits after " trace: " and ignores whatever follows them.
      calls += std::stoull(run.trace.substr(at + leftOut.size()));
    }
    EXPECT_GE(calls, 1u) << c.scenario;
    // At most the limit divided by the least charge, plus one for the call that crosses the limit.
    // A least charge of one million would allow 10,000,000 / 1,000,000 + 1 = 11 calls.
    EXPECT_LE(calls, kLimit / c.leastCharge + 1) << c.scenario;
  }
}

TEST_F(ConsoleRuntimeTest, WhatAQueuedListHandedTheEngineIsWatchedUntilTheModuleSeesItDone) {
  // The mangled name of gList in the probe's anonymous namespace.
  const prx::Elf32Symbol list = SymbolIn(ProbePath("probe.elf"), "_ZN12_GLOBAL__N_15gListE");
  const std::uint32_t base = host::kFirstModuleAddress;
  const struct {
    const char* scenario;
    std::uint32_t changed;  // 0: nothing reported
  } cases[] = {
      {"rewrite-vertex", base + list.value + 6 * 4},
      {"rewrite-word", base + list.value + 29 * 4},
      {"rewrite-synced", 0},
  };
  for (const auto& c : cases) {
    const HostRun run = RunProbe(c.scenario);
    // host::HexWord gives the full address as the report writes it, so `changed` must match
    // exactly.
    const std::string line = "frame 2: probe wrote " + host::HexWord(c.changed) +
                             ", which the graphics engine had queued (list ";
    // The synced scenario must finish cleanly, with no "had queued" report anywhere.
    if (c.changed == 0) {
      EXPECT_EQ(run.status, kExitRan) << c.scenario << run.out;
      EXPECT_EQ(run.out.find("had queued"), std::string::npos) << c.scenario << run.out;
      continue;
    }
    EXPECT_EQ(run.status, kExitModuleFailed) << c.scenario << run.out;
    EXPECT_NE(run.out.find(line), std::string::npos) << c.scenario << run.out;
    EXPECT_NE(run.out.find("and may not have read yet: on the console it may draw from either"),
              std::string::npos)
        << run.out;
    // substr(9) drops "frame 2: ", nine characters, since the trace writes "frame 2 " ahead of the
    // same text.
    EXPECT_NE(run.trace.find("frame 2 " + line.substr(9)), std::string::npos) << run.trace;
  }
}

TEST_F(ConsoleRuntimeTest, AWaitForItsOwnStalledListIsStoppedWhereItIsMade) {
  const prx::Elf32Symbol function =
      SymbolIn(ProbePath("probe.elf"), "_ZN12_GLOBAL__N_113ProbeSyncWaitEbb");
  for (const auto& [scenario, service] : {std::pair{"wait-stalled", "sceGeDrawSync"},
                                          std::pair{"wait-list-stall", "sceGeListSync"}}) {
    const HostRun run = RunProbe(scenario);
    EXPECT_EQ(run.status, kExitModuleFailed) << scenario << run.out;
    const std::string prefix = "probe.prx: \"probe\" 1.0 stopped by a CPU fault in frame 2 at 0x";
    const auto line = run.out.find(prefix);
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::uint32_t address = std::stoul(run.out.substr(line + prefix.size(), 8), nullptr, 16);
    EXPECT_GE(address, host::kFirstModuleAddress + function.value);
    EXPECT_LT(address, host::kFirstModuleAddress + function.value + function.size);
    EXPECT_NE(run.out.find(std::string(service) + " would wait for ever: list ", line),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" is stalled at 0x", line), std::string::npos) << run.out;
    // The probe writes synced.bin only after its wait returns, so the file must not exist.
    EXPECT_FALSE(std::filesystem::exists(folder / "stick/synced.bin")) << scenario;
    EXPECT_NE(run.trace.find("frame 7 quorrant.prx: sceGeListEnQueue("), std::string::npos);
  }
}

TEST_F(ConsoleRuntimeTest, AWaitForTheEngineBehindABusyGameEndsWhenTheListIsDone) {
  folder.Write("stick/probe.txt", "wait-whole");
  const std::string trace = (folder / "trace.txt").string();
  // --busy-engine 3 keeps the engine busy with the game's own work, and the trace keeps only the
  // graphics-engine calls, even those that change nothing.
  const HostResult run = RunHost({"--stick", (folder / "stick").string(), "--plugin",
                                  ProbePath("probe.prx"), "--frames", "10", "--busy-engine", "3",
                                  "--trace", trace, "--trace-all", "--trace-only", "ge"});
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // Four zero bytes are the result the probe wrote once the wait ended.
  EXPECT_EQ(folder.Read("stick/synced.bin"), std::string(4, '\0'));  // done
  // Asked again each frame until the game let the engine reach the list.
  const std::string text = folder.Read("trace.txt");
  // sceGeListSync answered 1 in frame 2 and 0 in frame 5, when it found the list done.
  EXPECT_NE(text.find("frame 2 probe.prx: sceGeListSync(4, 0) = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("frame 5 probe.prx: sceGeListSync(4, 0) = 0"), std::string::npos) << text;
}

TEST_F(ConsoleRuntimeTest, AHugePrimitiveKeepsTheEngineBusyFrameAfterFrameAndTheModulesRunOn) {
  const HostRun run = RunProbe("huge-primitive", 12, ProbePath("probe.prx"), false,
                               {"--trace-all", "--trace-only", "ge"});
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // quorrant's thread runs every frame: its list waits behind the probe's, so it asks each frame
  // whether the engine is done with its buffer, and draws nothing.
  for (int frame = 3; frame < 12; ++frame) {
    // From frame 3 on, each frame's trace must show quorrant asking sceGeListSync.
    EXPECT_NE(run.trace.find("frame " + std::to_string(frame) + " quorrant.prx: sceGeListSync("),
              std::string::npos)
        << frame;
  }
  // No enqueue from quorrant even in the last frame, frame 11.
  EXPECT_EQ(run.trace.find("frame 11 quorrant.prx: sceGeListEnQueue("), std::string::npos);
  // The trace must never mention a GE list, such as a fault or a runaway list.
  EXPECT_EQ(run.trace.find("GE list"), std::string::npos) << "no fault, no runaway";
}

TEST_F(ConsoleRuntimeTest, SinglePrecisionArithmeticRunsOnTheConsolesFloatingPointUnit) {
  const HostRun run = RunProbe("float");
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // The probe writes its four-byte result to float.bin; any other size fails the test here.
  const std::string result = folder.Read("stick/float.bin");
  ASSERT_EQ(result.size(), 4u);
  std::uint32_t bits;
  std::memcpy(&bits, result.data(), 4);
  EXPECT_EQ(bits, 0x40800000u);  // 4.0f
}

TEST_F(ConsoleRuntimeTest, WhatTheEngineOrDisplayReadsBeforeItWasWrittenBackIsReported) {
  const struct {
    const char* scenario;
    const char* report;  // null: a clean run
  } cases[] = {
      {"list-dirty", "(a list word), which probe stored at 0x"},
      {"list-old-order", "(vertices), which probe stored at 0x"},
      {"list-clean", nullptr},
      {"frame-dirty",
       "the display showed 0x04000000 (the frame buffer), which probe stored at "
       "0x04032000"},
      {"frame-clean", nullptr},
  };
  // Each case runs with the probe loaded first and again loaded second, so the reports do not
  // depend on load order.
  for (bool probeSecond : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.scenario) + (probeSecond ? " loaded second" : " loaded first"));
      const HostRun run = RunProbe(c.scenario, 8, ProbePath("probe.prx"), probeSecond);
      EXPECT_NE(run.out.find("probe.prx: \"probe\" 1.0 loaded"), std::string::npos) << run.out;
      // A scenario with no report must end with kExitRan and print no "did not write back".
      if (c.report == nullptr) {
        EXPECT_EQ(run.status, kExitRan) << run.out;
        EXPECT_EQ(run.out.find("did not write back"), std::string::npos) << run.out;
        continue;
      }
      EXPECT_EQ(run.status, kExitModuleFailed) << run.out;
      const auto line = run.out.find(c.report);
      ASSERT_NE(line, std::string::npos) << run.out;
      // The report's line must start with "frame 2: ": the last "frame 2: " before it must begin
      // at the character after the previous newline. On the first line of output rfind('\n') gives
      // npos, and npos + 1 wraps to 0.
      EXPECT_EQ(run.out.rfind("frame 2: ", line), run.out.rfind('\n', line) + 1) << run.out;
      EXPECT_NE(run.out.find("and did not write back: on the console it may", line),
                std::string::npos);
      // Reported where it happens, and once at the end for the module and kind of data.
      EXPECT_NE(run.trace.find(c.report), std::string::npos) << run.trace;
    }
  }
}

// The probe told what to do, beside the other modules named, in the order given.
HostResult RunModules(TempFolder& folder, const std::string& scenario,
                      const std::vector<std::string>& modules, int frames = 8) {
  // Unlike RunProbe, this passes no trace or instruction limit, and loads the modules in the order
  // given.
  folder.Write("stick/probe.txt", scenario);
  std::vector<std::string> arguments = {"--stick",   (folder / "stick").string(),
                                        "--frames",  std::to_string(frames),
                                        "--picture", "none"};
  for (const std::string& module : modules) {
    arguments.push_back("--plugin");
    arguments.push_back(module);
  }
  return RunHost(arguments);
}

// Reads the bytes as 32-bit words in host byte order, dropping any one to three trailing bytes. An
// empty string gives an empty vector.
std::vector<std::uint32_t> Words(const std::string& bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

TEST_F(ConsoleRuntimeTest, CodeRewrittenWithoutWritebackAndInvalidateIsReportedWhenItRuns) {
  const struct {
    const char* scenario;
    bool reported;
  } cases[] = {
      {"code-unsynced", true}, {"code-no-wb", true},      {"code-synced", false},
      {"code-read", true},     {"code-read-sync", false},
  };
  const prx::Elf32Symbol patchable = SymbolIn(ProbePath("probe.elf"), "ProbePatchable");
  // The word four bytes past ProbePatchable's start, where every scenario writes its new
  // instruction.
  const std::string changed = host::HexWord(host::kFirstModuleAddress + patchable.value + 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const HostRun run = RunProbe(c.scenario);
    // The host runs the new code either way.
    EXPECT_EQ(Words(folder.Read("stick/patched.bin")), std::vector<std::uint32_t>{2});
    const std::string report = "frame 2: probe ran 0x24020002, which it changed at " + changed +
                               " without writing it back and invalidating the instruction "
                               "cache: on the console it may run the old instruction";
    if (c.reported) {
      EXPECT_EQ(run.status, kExitModuleFailed) << run.out;
      EXPECT_NE(run.out.find(report), std::string::npos) << run.out;
      // The trace writes the same report without the "frame 2: " of the output, nine characters.
      EXPECT_NE(run.trace.find(report.substr(9)), std::string::npos) << run.trace;
    } else {
      EXPECT_EQ(run.status, kExitRan) << run.out;
      EXPECT_EQ(run.out.find("instruction cache"), std::string::npos) << run.out;
    }
  }
}

TEST_F(ConsoleRuntimeTest, TheScratchpadIsUserMemory) {
  const HostRun run = RunProbe("scratchpad");
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // The probe wrote two words through the scratchpad and read them back into this file.
  EXPECT_EQ(Words(folder.Read("stick/scratchpad.bin")),
            (std::vector<std::uint32_t>{0x11223344u, 0x55667788u}));
}

TEST_F(ConsoleRuntimeTest, NoServiceReachesANativeModulesMemoryThroughAConsoleModulesPointer) {
  // tolvaric.so loads first, at the first module address the probe's pointers name.
  const HostResult run =
      RunModules(folder, "low-pointers", {PluginPath("tolvaric.so"), ProbePath("probe.prx")});
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // All three calls must fail with kErrorIllegalAddress, and leak.bin must stay empty, so no bytes
  // came out of the native module.
  const auto bad = static_cast<std::uint32_t>(kErrorIllegalAddress);
  EXPECT_EQ(Words(folder.Read("stick/results.bin")), (std::vector<std::uint32_t>{bad, bad, bad}));
  EXPECT_EQ(folder.Read("stick/leak.bin"), "");
  EXPECT_NE(run.out.find("tolvaric.so: \"Tolvaric PRX\" 1.1 loaded"), std::string::npos) << run.out;
}

TEST_F(ConsoleRuntimeTest, AModuleThatAsksForTooManyThreadsOrTooMuchFailsItsOwnCalls) {
  const struct {
    const char* scenario;
    const char* countFile;
    std::uint32_t count;
    bool creationFails;
  } cases[] = {
      // 40,000 threads in a frame: the table holds 256, quorrant's and the probe's among them.
      {"threads", "stick/made.bin", 254, true},
      // 64 threads each given 2 MiB of start arguments, which cannot go on their 32 KiB stacks.
      {"arguments", "stick/started.bin", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const HostResult run =
        RunModules(folder, c.scenario, {ProbePath("probe.prx"), PluginPath("quorrant.prx")}, 20);
    // In the threads case 254 threads were made, 256 less quorrant's and the probe's. In the
    // arguments case none started.
    EXPECT_EQ(Words(folder.Read(c.countFile)), std::vector<std::uint32_t>{c.count});
    // The one beside it runs on; a refused thread is named at the end and fails the run.
    EXPECT_NE(run.out.find("quorrant.prx: \"Quorrant\" 1.1 loaded\n"), std::string::npos);
    const std::string refused =
        "probe.prx: \"probe\" 1.0 loaded, but its thread \"bomb\" never ran: creating it "
        "failed with 0x80020190 (no room for its stack in user RAM, or the thread table is full)";
    // The refusal line appears only when thread creation failed, and only then does the run fail.
    EXPECT_EQ(run.out.find(refused) != std::string::npos, c.creationFails) << run.out;
    EXPECT_EQ(run.status, c.creationFails ? kExitModuleFailed : kExitRan) << run.out << run.err;
  }
}

TEST_F(ConsoleRuntimeTest, AModuleThatTakesAllOfUserRamLeavesWhatRanBeforeItRunning) {
  // Loaded before the probe takes every stack it can, quorrant keeps its own and runs.
  HostResult run =
      RunModules(folder, "ram-hog", {PluginPath("quorrant.prx"), ProbePath("probe.prx")});
  EXPECT_NE(run.out.find("quorrant.prx: \"Quorrant\" 1.1 loaded\n"), std::string::npos) << run.out;
  // Loaded first, the probe finds the room quorrant's start stack took gone when its start
  // routine runs: whatever thread asks once user RAM is spent never runs, and the run says so.
  run = RunModules(folder, "ram-hog", {ProbePath("probe.prx"), PluginPath("quorrant.prx")});
  // With the probe first, whichever thread asks once user RAM is spent is refused, and the run
  // fails with that reason.
  EXPECT_EQ(run.status, kExitModuleFailed) << run.out << run.err;
  EXPECT_NE(run.out.find("never ran: creating it failed with 0x80020190"), std::string::npos)
      << run.out;
}

TEST_F(ConsoleRuntimeTest, AStackOverflowIsNamedByTheThreadWhoseStackItWas) {
  const HostResult run = RunModules(folder, "recurse", {ProbePath("probe.prx")});
  EXPECT_EQ(run.status, kExitModuleFailed) << run.out << run.err;
  EXPECT_NE(run.out.find("probe.prx: \"probe\" 1.0 stopped by a CPU fault in frame 2 at 0x"),
            std::string::npos)
      << run.out;
  // The fault line names the thread "recurse" and the 4096-byte stack it overran.
  EXPECT_NE(run.out.find(": thread \"recurse\" of probe.prx ran past the bottom of its "
                         "4096-byte stack"),
            std::string::npos)
      << run.out;
}

TEST_F(ConsoleRuntimeTest, NoThreadSeesTheCoreStateAnotherLeft) {
  // Two probes: the second's thread starts after the first left HI, LO, $f2 and the
  // floating-point control word set and waited; the first finds them again after the second ran.
  const HostResult run =
      RunModules(folder, "state", {ProbePath("probe.prx"), ProbePath("probe.prx")});
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // Eight zero words: at its start each thread saw HI, LO, $f2 and the control word cleared,
  // whatever the other had left.
  EXPECT_EQ(Words(folder.Read("stick/state-start.bin")), std::vector<std::uint32_t>(8, 0));
  const std::vector<std::uint32_t> left = {0x11111111, 0x22222222, 0x33333333, 3};
  std::vector<std::uint32_t> twice = left;
  twice.insert(twice.end(), left.begin(), left.end());
  // The four values set before waiting, found again after the other thread ran, appear twice in
  // state-after.bin.
  EXPECT_EQ(Words(folder.Read("stick/state-after.bin")), twice);
}

TEST_F(ConsoleRuntimeTest, ThousandsOfServiceCallsEachRunOnce) {
  const HostRun run = RunProbe("calls");
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // Five thousand calls, each leaving one 'x' in calls.bin: a call that ran twice or not at all
  // changes the length.
  EXPECT_EQ(folder.Read("stick/calls.bin"), std::string(5000, 'x'));
}

TEST_F(ConsoleRuntimeTest, TraceAllAddsTheCallsThatChangeNothing) {
  // quorrant samples the controller every frame, which changes nothing.
  const std::string sample = "frame 5 quorrant.prx: sceCtrlPeekBufferPositive(1) = 1\n";
  const HostRun changes = RunProbe("calls");
  EXPECT_EQ(changes.status, kExitRan) << changes.err;
  EXPECT_EQ(changes.trace.find(sample), std::string::npos);
  const HostRun all = RunProbe("calls", 8, ProbePath("probe.prx"), false, {"--trace-all"});
  EXPECT_EQ(all.status, kExitRan) << all.err;
  EXPECT_NE(all.trace.find(sample), std::string::npos) << all.trace;
  // Also added by --trace-all: quorrant's wait for the vertical blank.
  EXPECT_NE(all.trace.find("frame 5 quorrant.prx: sceDisplayWaitVblankStart() = 0\n"),
            std::string::npos);
  // The calls that change something are there as without the option.
  EXPECT_NE(all.trace.find("frame 7 quorrant.prx: sceGeListEnQueue("), std::string::npos);
}

TEST_F(ConsoleRuntimeTest, TheProfileListsEachModulesHottestFunctionFirst) {
  const std::string profile = (folder / "profile.txt").string();
  // The endless loop with a profile file: the run fails at the limit, yet the profile is still
  // written.
  const HostRun run = RunProbe("loop", 8, ProbePath("probe.prx"), false, {"--profile", profile});
  EXPECT_EQ(run.status, kExitModuleFailed) << run.err;
  EXPECT_NE(run.out.find("wrote the profile of the console modules to " + profile),
            std::string::npos)
      << run.out;
  const std::string text = folder.Read("profile.txt");
  EXPECT_NE(text.find("over 8 frames"), std::string::npos) << text;
  // 222 MHz divided by 59.94 Hz gives about 3,703,700 cycles a frame, the figure the profile
  // states.
  EXPECT_NE(text.find("a 59.94 Hz frame at 222 MHz has 3703700 cycles"), std::string::npos) << text;
  // The endless loop ran up to the 3000000-instruction limit in frame 2: about 375000 a frame.
  const auto probe = text.find("\nprobe.prx: ");
  ASSERT_NE(probe, std::string::npos) << text;
  // The hottest function is on the line after the "probe.prx: " header.
  const auto hottest = text.find('\n', probe + 1) + 1;
  const std::string first = text.substr(hottest, text.find('\n', hottest) - hottest);
  EXPECT_TRUE(first.ends_with("%  ProbeEndlessLoop")) << text;
  // std::stod reads the number at the start of that line, the function's instructions per frame.
  const double perFrame = std::stod(first);
  // Three million instructions over eight frames is 375,000 a frame, so the value must lie between
  // 370,000 and 376,000.
  EXPECT_GT(perFrame, 370000.0) << first;
  EXPECT_LT(perFrame, 376000.0) << first;
  EXPECT_NE(text.find("\nquorrant.prx: "), std::string::npos) << text;
}

TEST_F(ConsoleRuntimeTest, APointerOutsideTheModulesMemoryFailsTheCallNotTheHost) {
  const HostRun run = RunProbe("pointer");
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  // The write from address 0x10 fails with 0x800200D3 and the run goes on to end with kExitRan.
  EXPECT_NE(run.trace.find("frame 2 probe.prx: sceIoWrite(0x4, 0x10, 0x4) = 0x800200D3"),
            std::string::npos)
      << run.trace;
  // Nothing reached bad.bin.
  EXPECT_EQ(folder.Read("stick/bad.bin"), "");
  EXPECT_NE(run.out.find("probe.prx: \"probe\" 1.0 loaded"), std::string::npos) << run.out;
}

TEST_F(ConsoleRuntimeTest, AThreadThatReturnsEndsAndItsModuleStays) {
  // Driven on a Machine directly so the scheduler and the module's state can be read once the
  // thread has returned.
  host::Machine machine;
  folder.Write("stick/probe.txt", "return");
  machine.InsertStick(folder / "stick");
  const host::LoadOutcome outcome = machine.LoadModule(ProbePath("probe.prx"));
  ASSERT_NE(outcome.module, nullptr) << outcome.error;
  for (int frame = 0; frame < 4; ++frame) machine.RunFrame();
  // The returned thread is gone from the scheduler, while the module stays loaded and holds no
  // fault.
  EXPECT_EQ(machine.scheduler().LiveThreadCount(), 0u);
  EXPECT_TRUE(outcome.module->loaded);
  EXPECT_TRUE(outcome.module->fault.empty()) << outcome.module->fault;
}

// The probe with the NID of each named service replaced by `unknownNid` and the next ones after
// it, written as `name` beside the test's stick.
std::string ProbeImporting(TempFolder& folder, const std::vector<const char*>& services,
                           std::uint32_t unknownNid, const std::string& name) {
  auto read = host::ReadFileBytes(ProbePath("probe.prx"));
  auto& bytes = std::get<std::vector<std::uint8_t>>(read);
  for (const char* service : services) {
    // The module stores each import's NID as four little-endian bytes, so the pattern is built
    // from the low byte up.
    const std::uint32_t nid = host::NidOf(service);
    const std::uint8_t pattern[] = {
        static_cast<std::uint8_t>(nid), static_cast<std::uint8_t>(nid >> 8),
        static_cast<std::uint8_t>(nid >> 16), static_cast<std::uint8_t>(nid >> 24)};
    // Only the first occurrence of each NID is replaced.
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    EXPECT_NE(at, bytes.end()) << service;
    // The post-increment gives each service the next NID: 0x12345678, then 0x12345679, then
    // 0x1234567A, as the expected messages show.
    PutU32(bytes, static_cast<std::uint64_t>(at - bytes.begin()), unknownNid++);
  }
  std::ofstream((folder / name).string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return (folder / name).string();
}

TEST_F(ConsoleRuntimeTest, ImportsTheHostDoesNotProvideFailTheLoadNamingEachOne) {
  const struct {
    std::vector<const char*> services;
    std::vector<const char*> named;  // each by library, NID and the name its stub carries
    // Every case starts numbering at 0x12345678, so the tenth service gets 0x12345681. Only the
    // first eight are named, sceGeDrawSync being the eighth, at 0x1234567F.
    const char* count;
  } cases[] = {
      {{"sceIoOpen"}, {"IoFileMgrForUser NID 0x12345678 (sceIoOpen)"}, "imports 1 service "},
      {{"sceIoOpen", "sceDisplayWaitVblankStart", "sceIoClose"},
       {"IoFileMgrForUser NID 0x12345678 (sceIoOpen)",
        "sceDisplay NID 0x12345679 (sceDisplayWaitVblankStart)",
        "IoFileMgrForUser NID 0x1234567A (sceIoClose)"},
       "imports 3 services "},
      // Past eight, the rest are counted, so the refusal stays one readable line.
      {{"sceIoOpen", "sceIoClose", "sceIoRead", "sceIoWrite", "sceKernelCreateThread",
        "sceKernelStartThread", "sceCtrlPeekBufferPositive", "sceGeDrawSync", "sceGeListSync",
        "sceGeListEnQueue"},
       {"IoFileMgrForUser NID 0x12345678 (sceIoOpen)", "sceGe_user NID 0x1234567F (sceGeDrawSync)",
        "and 2 more"},
       "imports 10 services "},
  };
  for (const auto& c : cases) {
    const std::string path = ProbeImporting(folder, c.services, 0x12345678, "unknown.prx");
    host::Machine machine;
    const host::LoadOutcome outcome = machine.LoadModule(path);
    EXPECT_EQ(outcome.module, nullptr);
    // A refused load leaves no module on the machine.
    EXPECT_TRUE(machine.modules().empty());
    EXPECT_NE(outcome.error.find(c.count), std::string::npos) << outcome.error;
    for (const char* named : c.named) {
      EXPECT_NE(outcome.error.find(named), std::string::npos) << named << "\n" << outcome.error;
    }

    // plugin-host refuses it on one line that names the file and each import.
    const HostRun run = RunProbe("return", 2, path);
    EXPECT_EQ(run.status, kExitModuleFailed);
    const std::string refusal =
        "plugin-host: cannot load " + path + ": " + c.count + "the host console does not provide";
    // The refusal starts standard error and names the file, the service count and each import.
    EXPECT_EQ(run.err.find(refusal), 0u) << run.err;
    // Exactly one newline: the whole refusal is one line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const char* named : c.named) {
      EXPECT_NE(run.err.find(named), std::string::npos) << named << "\n" << run.err;
    }
  }
}

TEST_F(ConsoleRuntimeTest, SelfUnloadFreesTheModulesMemoryForTheNextLoad) {
  // A PluginRun on the test's stick. Holds are set before the module is loaded.
  PluginRun run(folder / "stick");
  // R shows the overlay, where Start ends the plug-in.
  run.Hold(1, kButtonR);
  run.Hold(3, kButtonStart);
  host::Module& first = run.Load("tolvaric.prx");
  // The first module takes the first module address.
  EXPECT_EQ(first.imageAddress, host::kFirstModuleAddress);
  // By frame 6 Start has ended the plug-in, so the module is unloaded and no thread of it lives.
  run.RunThrough(6);
  EXPECT_FALSE(first.loaded);
  EXPECT_EQ(run.machine.scheduler().LiveThreadCount(), 0u);
  host::Module& second = run.Load("tolvaric.prx");
  // The second load gets the same address, so unloading gave back the first one's memory.
  EXPECT_EQ(second.imageAddress, host::kFirstModuleAddress);
}

TEST_F(ConsoleRuntimeTest, MachinesWithConsoleModulesBootAndShutDownManyTimes) {
  // Twenty boots in a row, each loading both shipped modules and running three frames with R held
  // in frame 1.
  for (int boot = 0; boot < 20; ++boot) {
    PluginRun run(folder / "stick");
    run.Load("tolvaric.prx");
    run.Load("quorrant.prx");
    run.Hold(1, kButtonR);
    run.RunThrough(3);
    run.machine.Shutdown();
    // After each shutdown no thread is left live.
    EXPECT_EQ(run.machine.scheduler().LiveThreadCount(), 0u);
  }
}

}  // namespace
