/*
 * Loads the built plugin modules through the host loader and checks the results. nm shows which
 * symbols each shared object exports. The information record is read at load time, and the
 * module's first thread is created and started only once frame 0 runs. Files that are not modules
 * are refused with a stated reason. Loading the same file twice gives two separate handles, and
 * the second copy has no name on disk.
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
  // nm -D with --defined-only lists the symbols the dynamic table defines, not those it imports.
  // just-symbols prints one bare name per line, so each line can be taken whole.
  const std::string command = "nm -D --defined-only --format=just-symbols '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run nm");
  std::set<std::string> names;
  char line[512];
  // Each line loses its trailing newline and spaces before it is stored, and blank lines are
  // dropped.
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) names.insert(name);
  }
  // pclose returns nm's exit status. A failure is reported, but the names read so far are still
  // returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

TEST(ModuleLoading, TheFolderHiderExportsItsStartAndInformationOnly) {
  // Exactly these two names: any extra exported symbol fails the comparison.
  EXPECT_EQ(DefinedDynamicSymbols(PluginPath("tolvaric.so")),
            (std::set<std::string>{"module_start", "module_info"}));
}

TEST(ModuleLoading, TheScreenEffectsModuleExportsNothing) {
  // The effects module defines nothing at all in its dynamic table, yet the next test still loads
  // and starts it.
  EXPECT_TRUE(DefinedDynamicSymbols(PluginPath("quorrant.so")).empty());
}

TEST(ModuleLoading, TheLoaderReadsTheInformationRecordAndStartsTheModule) {
  const struct {
    const char* file;
    const char* name;
    const char* threadCreation;
  } cases[] = {
      {"tolvaric.so", "Tolvaric PRX",
       "frame 0 tolvaric.so: sceKernelCreateThread(\"user_main\", 32, 262144, 0x0) = "},
      // No module_start: the loader starts it through its image's entry point.
      {"quorrant.so", "Quorrant",
       "frame 0 quorrant.so: sceKernelCreateThread(\"effects\", 24, 4096, 0x0) = "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh folder and PluginRun for each case, so the two modules share no files and no
    // machine.
    TempFolder stick;
    PluginRun run(stick.path());
    std::vector<std::string> trace;
    // Collects every trace line, so the test can show both that loading alone writes nothing and
    // that frame 0 writes the thread calls in order.
    run.machine.trace().SetSink([&](const std::string& line) { trace.push_back(line); });
    const host::Module& module = run.Load(c.file);
    EXPECT_STREQ(module.info.name, c.name);
    EXPECT_EQ(module.info.attributes, 0);
    EXPECT_EQ(module.info.versionMajor, 1);
    EXPECT_EQ(module.info.versionMinor, 1);
    // Load has returned, but no module code has run yet.
    EXPECT_TRUE(trace.empty()) << "the loader starts the module in the first frame";
    run.RunThrough(0);
    ASSERT_GE(trace.size(), 2u);
    // rfind with position 0 is a prefix test. The expected text ends at "= ", so the returned
    // thread id is not compared.
    EXPECT_EQ(trace[0].rfind(c.threadCreation, 0), 0u) << trace[0];
    EXPECT_EQ(trace[1].rfind("frame 0 " + std::string(c.file) + ": sceKernelStartThread(", 0), 0u)
        << trace[1];
  }
}

TEST(ModuleLoading, FilesThatAreNoModulesAreRefusedWithTheReason) {
  TempFolder folder;
  folder.Write("text.prx", "not a module at all");
  // A real x86-64 shared object under a .prx name. Its expected reason shows that kAllowed alone
  // does not get it loaded.
  std::filesystem::copy_file(PluginPath("tolvaric.so"), folder / "native.prx");
  host::Machine machine;
  constexpr auto kAllowed = host::NativeModules::kAllowed;
  constexpr auto kRefused = host::NativeModules::kRefused;
  const struct {
    std::string path;
    host::NativeModules native;
    std::string reason;
  } cases[] = {
      {(folder / "text.prx").string(), kAllowed,
       "neither a console module (PRX) nor a native module: no ELF file"},
      {(folder / "absent.prx").string(), kAllowed, "cannot read the file"},
      {PluginPath("libpspconsole.so"), kAllowed, "no module information record"},
      // Host code only from a .so the user named as a native module.
      {PluginPath("tolvaric.so"), kRefused,
       "a shared object for x86-64, not a console module (PRX): host code is loaded only from a "
       ".so named as a native module"},
      {(folder / "native.prx").string(), kAllowed, "a shared object for x86-64, not a console"},
  };
  for (const auto& c : cases) {
    // Every case must yield no module and an error message containing the expected reason as a
    // substring.
    const host::LoadOutcome outcome = machine.LoadModule(c.path, c.native);
    EXPECT_EQ(outcome.module, nullptr) << c.path;
    EXPECT_NE(outcome.error.find(c.reason), std::string::npos) << outcome.error;
  }
  // Failed loads leave nothing behind in the machine's module list.
  EXPECT_TRUE(machine.modules().empty());
}

TEST(ModuleLoading, TheSameModuleLoadedTwiceGetsStateOfItsOwn) {
  TempFolder stick;
  stick.MakeFolder("seplugins/tolvaric");
  PluginRun run(stick.path());
  host::Module& first = run.Load("tolvaric.so");
  host::Module& second = run.Load("tolvaric.so");
  // Two loads of one file get distinct handles, so each copy has its own globals.
  EXPECT_NE(first.handle, second.handle);
  // The second copy has no name on disk, so nothing is left behind however the run ends.
  EXPECT_EQ(second.loadedFrom.rfind("/proc/self/fd/", 0), 0u) << second.loadedFrom;
  // Runs frames 0 through 2. Both copies have started by then, and the scheduler is expected to
  // hold two live threads.
  run.RunThrough(2);
  EXPECT_EQ(run.machine.scheduler().LiveThreadCount(), 2u);
}

}  // namespace
