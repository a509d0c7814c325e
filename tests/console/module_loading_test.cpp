/*
 * Checks the built plug-in modules and the host's loader. It checks which names each shared object
 * exports, as nm lists them, and that loading reads the module information record and creates and
 * starts one thread. It also checks that files which are not modules are refused with a reason,
 * and that a module loaded twice gets separate state. Tests run on a temporary stick, through
 * PluginRun or a bare host::Machine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

// The names a built module defines in its dynamic symbol table, as binutils reads them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  // The single quotes let paths with spaces through to the shell as one argument.
  const std::string command = "nm -D --defined-only --format=just-symbols '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run nm");
  std::set<std::string> names;
  char line[512];
  // nm prints one name per line. The newline and any trailing spaces are cut, and blank lines are
  // skipped.
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) names.insert(name);
  }
  // A non-zero status from pclose means nm failed, for example on a file it cannot read.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

TEST(ModuleLoading, TheFolderHiderExportsItsStartAndInformationOnly) {
  // Exactly these two names must be exported; any other exported symbol fails the comparison.
  EXPECT_EQ(DefinedDynamicSymbols(PluginPath("tolvaric.so")),
            (std::set<std::string>{"module_start", "module_info"}));
}

TEST(ModuleLoading, TheScreenEffectsModuleExportsNothing) {
  // It exports no module_info either, yet the load test below reads its name, so the loader finds
  // that record without a dynamic symbol for it.
  EXPECT_TRUE(DefinedDynamicSymbols(PluginPath("quorrant.so")).empty());
}

TEST(ModuleLoading, TheLoaderReadsTheInformationRecordAndStartsTheModule) {
  const struct {
    const char* file;
    const char* name;
    // This is the expected start of the thread-creation trace line. Only the prefix is compared,
    // since the result after '=' is not fixed here.
    const char* threadCreation;
  } cases[] = {
      {"tolvaric.so", "Tolvaric PRX",
       "boot tolvaric.so: sceKernelCreateThread(\"user_main\", 32, 262144, 0x0) = "},
      // No module_start: the loader starts it through its image's entry point.
      {"quorrant.so", "Quorrant",
       "boot quorrant.so: sceKernelCreateThread(\"effects\", 24, 4096, 0x0) = "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempFolder stick;
    PluginRun run(stick.path());
    std::vector<std::string> trace;
    run.machine.trace().SetSink([&](const std::string& line) { trace.push_back(line); });
    const host::Module& module = run.Load(c.file);
    EXPECT_STREQ(module.info.name, c.name);
    EXPECT_EQ(module.info.attributes, 0);
    EXPECT_EQ(module.info.versionMajor, 1);
    EXPECT_EQ(module.info.versionMinor, 1);
    // Loading leaves exactly two trace lines: the thread creation, then its start.
    ASSERT_EQ(trace.size(), 2u);
    // rfind from position 0 tests that the line starts with the prefix.
    EXPECT_EQ(trace[0].rfind(c.threadCreation, 0), 0u) << trace[0];
    EXPECT_EQ(trace[1].rfind("boot " + std::string(c.file) + ": sceKernelStartThread(", 0), 0u)
        << trace[1];
  }
}

TEST(ModuleLoading, FilesThatAreNoModulesAreRefusedWithTheReason) {
  TempFolder folder;
  folder.Write("text.prx", "not a module at all");
  host::Machine machine;
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {(folder / "text.prx").string(), "neither a console module (PRX) nor a native module"},
      {(folder / "absent.prx").string(), "cannot read the file"},
      {PluginPath("libpspconsole.so"), "no module information record"},
  };
  // The three cases are a file with other bytes, a path that does not exist, and a native library
  // that carries no information record.
  for (const auto& c : cases) {
    const host::LoadOutcome outcome = machine.LoadModule(c.path);
    EXPECT_EQ(outcome.module, nullptr);
    EXPECT_NE(outcome.error.find(c.reason), std::string::npos) << outcome.error;
  }
}

TEST(ModuleLoading, TheSameModuleLoadedTwiceGetsStateOfItsOwn) {
  TempFolder stick;
  stick.MakeFolder("seplugins/tolvaric");
  PluginRun run(stick.path());
  host::Module& first = run.Load("tolvaric.so");
  host::Module& second = run.Load("tolvaric.so");
  // Each load gets its own handle.
  EXPECT_NE(first.handle, second.handle);
  // The second copy has no name on disk, so nothing is left behind however the run ends.
  EXPECT_EQ(second.loadedFrom.rfind("/proc/self/fd/", 0), 0u) << second.loadedFrom;
  // Running through frame 2 with both copies loaded leaves two live threads, one per copy.
  run.RunThrough(2);
  EXPECT_EQ(run.machine.scheduler().LiveThreadCount(), 2u);
}

}  // namespace
