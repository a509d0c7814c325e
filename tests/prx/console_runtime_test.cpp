// Console modules on the host console: a module that misbehaves is stopped alone with a clear
// reason, bad pointers never reach the host, and loading refuses what it cannot bind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "file_bytes.h"
#include "hex_text.h"
#include "machine.h"
#include "nid.h"
#include "plugin_host.h"
#include "sample_files.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

std::string ProbePath(const std::string& name) { return std::string(PRX_PROBE_DIR) + "/" + name; }

struct HostRun {
  int status;
  std::string out;
  std::string err;
  std::string trace;
};

class ConsoleRuntimeTest : public ::testing::Test {
 protected:
  ConsoleRuntimeTest() { std::filesystem::create_directories(folder / "stick"); }

  // Runs the probe beside quorrant.prx, the probe told what to do through ms0:/probe.txt.
  HostRun RunProbe(const std::string& scenario, int frames = 8) {
    folder.Write("stick/probe.txt", scenario);
    const std::string trace = (folder / "trace.txt").string();
    const std::string stick = (folder / "stick").string();
    const std::string probe = ProbePath("probe.prx");
    const std::string quorrant = PluginPath("quorrant.prx");
    const std::string frameCount = std::to_string(frames);
    const char* argv[] = {"plugin-host",      "--stick",   stick.c_str(),    "--plugin",
                          probe.c_str(),      "--plugin",  quorrant.c_str(), "--frames",
                          frameCount.c_str(), "--picture", "none",           "--instruction-limit",
                          "3000000",          "--trace",   trace.c_str()};
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunPluginHost(static_cast<int>(std::size(argv)), argv, out, err);
    return {status, out.str(), err.str(), folder.Read("trace.txt")};
  }

  TempFolder folder;
};

TEST_F(ConsoleRuntimeTest, AFaultStopsOnlyTheFaultingModuleAndSaysWhereAndWhy) {
  const struct {
    const char* scenario;
    const char* function;  // the probe's function the fault lies in
    const char* reason;
  } cases[] = {
      {"read", "ProbeReadUnmapped", "read from unmapped address 0x10"},
      {"write", "ProbeWriteUnmapped", "write to unmapped address 0x10"},
      {"unaligned", "ProbeUnalignedRead", "unaligned or privileged read"},
      {"instruction", "ProbeUnknownInstruction", "unknown instruction 0x03FFFFFD"},
      {"jump", nullptr, "jump out of the module"},
      {"loop", "ProbeEndlessLoop", "ran more instructions than the limit without waiting"},
  };
  const std::uint32_t base = host::kFirstModuleAddress;  // the probe loads first
  for (const auto& c : cases) {
    const HostRun run = RunProbe(c.scenario);
    EXPECT_EQ(run.status, kExitModuleFailed) << c.scenario << "\n" << run.err;
    const std::string prefix = "probe.prx: \"probe\" 1.0 stopped by a CPU fault in frame 2 at 0x";
    const auto line = run.out.find(prefix);
    ASSERT_NE(line, std::string::npos) << c.scenario << "\n" << run.out;
    const std::uint32_t address = std::stoul(run.out.substr(line + prefix.size(), 8), nullptr, 16);
    if (c.function != nullptr) {
      const prx::Elf32Symbol symbol = SymbolIn(ProbePath("probe.elf"), c.function);
      EXPECT_GE(address, base + symbol.value) << c.scenario;
      EXPECT_LT(address, base + symbol.value + symbol.size) << c.scenario;
    } else {
      EXPECT_EQ(address, 0x08F00000u) << c.scenario;
    }
    EXPECT_NE(run.out.find(c.reason, line), std::string::npos) << c.scenario << "\n" << run.out;
    EXPECT_NE(run.trace.find("frame 2 module \"probe\" stopped by a CPU fault in frame 2 at 0x"),
              std::string::npos)
        << run.trace;
    // The other module goes on to the last frame.
    EXPECT_NE(run.out.find("quorrant.prx: \"Quorrant\" 1.1 loaded"), std::string::npos);
    EXPECT_NE(run.trace.find("frame 7 sceGeListEnQueue("), std::string::npos) << c.scenario;
  }
}

TEST_F(ConsoleRuntimeTest, ThousandsOfServiceCallsEachRunOnce) {
  const HostRun run = RunProbe("calls");
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  EXPECT_EQ(folder.Read("stick/calls.bin"), std::string(5000, 'x'));
}

TEST_F(ConsoleRuntimeTest, APointerOutsideTheModulesMemoryFailsTheCallNotTheHost) {
  const HostRun run = RunProbe("pointer");
  EXPECT_EQ(run.status, kExitRan) << run.out << run.err;
  EXPECT_NE(run.trace.find("frame 2 sceIoWrite(0x4, 0x10, 0x4) = 0x800200D3"), std::string::npos)
      << run.trace;
  EXPECT_EQ(folder.Read("stick/bad.bin"), "");
  EXPECT_NE(run.out.find("probe.prx: \"probe\" 1.0 loaded"), std::string::npos) << run.out;
}

TEST_F(ConsoleRuntimeTest, AThreadThatReturnsEndsAndItsModuleStays) {
  host::Machine machine;
  folder.Write("stick/probe.txt", "return");
  machine.InsertStick(folder / "stick");
  const host::LoadOutcome outcome = machine.LoadModule(ProbePath("probe.prx"));
  ASSERT_NE(outcome.module, nullptr) << outcome.error;
  for (int frame = 0; frame < 4; ++frame) machine.RunFrame();
  EXPECT_EQ(machine.scheduler().LiveThreadCount(), 0u);
  EXPECT_TRUE(outcome.module->loaded);
  EXPECT_TRUE(outcome.module->fault.empty()) << outcome.module->fault;
}

TEST_F(ConsoleRuntimeTest, AnImportTheHostDoesNotProvideFailsTheLoadNamingIt) {
  auto read = host::ReadFileBytes(ProbePath("probe.prx"));
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(read));
  auto* bytes = &std::get<std::vector<std::uint8_t>>(read);
  const std::uint32_t nid = host::NidOf("sceIoOpen");
  const std::uint8_t pattern[] = {
      static_cast<std::uint8_t>(nid), static_cast<std::uint8_t>(nid >> 8),
      static_cast<std::uint8_t>(nid >> 16), static_cast<std::uint8_t>(nid >> 24)};
  const auto at = std::search(bytes->begin(), bytes->end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(at, bytes->end());
  PutU32(*bytes, static_cast<std::uint64_t>(at - bytes->begin()), 0x12345678);
  std::ofstream((folder / "unknown.prx").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));

  host::Machine machine;
  const host::LoadOutcome outcome = machine.LoadModule((folder / "unknown.prx").string());
  EXPECT_EQ(outcome.module, nullptr);
  EXPECT_NE(outcome.error.find("IoFileMgrForUser NID 0x12345678"), std::string::npos)
      << outcome.error;
  EXPECT_TRUE(machine.modules().empty());
}

TEST_F(ConsoleRuntimeTest, SelfUnloadFreesTheModulesMemoryForTheNextLoad) {
  PluginRun run(folder / "stick");
  // R shows the overlay, where Start ends the plug-in.
  run.Hold(1, kButtonR);
  run.Hold(3, kButtonStart);
  host::Module& first = run.Load("tolvaric.prx");
  EXPECT_EQ(first.imageAddress, host::kFirstModuleAddress);
  run.RunThrough(6);
  EXPECT_FALSE(first.loaded);
  EXPECT_EQ(run.machine.scheduler().LiveThreadCount(), 0u);
  host::Module& second = run.Load("tolvaric.prx");
  EXPECT_EQ(second.imageAddress, host::kFirstModuleAddress);
}

TEST_F(ConsoleRuntimeTest, MachinesWithConsoleModulesBootAndShutDownManyTimes) {
  for (int boot = 0; boot < 20; ++boot) {
    PluginRun run(folder / "stick");
    run.Load("tolvaric.prx");
    run.Load("quorrant.prx");
    run.Hold(1, kButtonR);
    run.RunThrough(3);
    run.machine.Shutdown();
    EXPECT_EQ(run.machine.scheduler().LiveThreadCount(), 0u);
  }
}

}  // namespace
