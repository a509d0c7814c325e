// Debugging the console modules with Debian's gdb-multiarch, attached to plugin-host --gdb: source
// lines, variables, steps, watchpoints, threads and faults as an author sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/run/gdb_client.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

// Settings for tolvaric to read from the stick. The 4321 here is the value that
// PrintASettingOnceRead expects gdb to print for gSettings.accessCode, so change the two together.
constexpr const char* kSettings = "9\n10\n4321\n1\n1\n1\n1\n1\nunhidden";
// R opens the overlay, Down turns the thousands digit from 0.
constexpr const char* kDialScript = "20 R\n26 -\n60 Down\n64 -\n";

// PRX_PROBE_DIR comes from the build. The probe's probe.elf lies beside probe.prx there, off any
// stick, and the debug-file test copies it from there.
std::string ProbePath() { return std::string(PRX_PROBE_DIR) + "/probe.prx"; }

// One parametrised case: how to start the host, what to run in gdb, and which texts gdb and
// plugin-host must each print.
struct Session {
  // Used by PrintTo and as the instance's test name, so it must be unique and made only of
  // letters, digits and underscores.
  const char* name;
  // When it is non-null, HostArguments writes it to the stick's probe.txt and loads the probe
  // before the two modules. The dial script is then left out, so no button is pressed.
  const char* probeScenario;  // null: tolvaric and quorrant
  // Appended after HostArguments' own options, for example --gdb-stop-on-report.
  std::vector<std::string> extraHostArguments;
  // Becomes GdbPlan::commands on its own: no Ctrl-C, no second gdb, and the default listen value
  // "0".
  std::vector<std::string> commands;
  // Each text is searched for in gdb's combined output, and any one missing fails the case.
  std::vector<std::string> gdbShows;
  // Searched for in plugin-host's standard output only, not in its standard error.
  std::vector<std::string> hostShows;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

// Each test gets a fresh TempFolder holding the stick with tolvaric's settings and the dial
// script, so no run sees another's files.
class GdbSessionTest : public ::testing::TestWithParam<Session> {
 protected:
  // Written before any host runs, so every case starts from the same settings and the same button
  // presses.
  GdbSessionTest() {
    folder.Write("stick/seplugins/tolvaric/tolvaric.ini", kSettings);
    folder.Write("input.txt", kDialScript);
  }

  // For example, HostArguments(nullptr, 100) gives --stick F/stick --frames 100 --picture none
  // --input F/input.txt, followed by --plugin for tolvaric.prx and --plugin for quorrant.prx.
  std::vector<std::string> HostArguments(const char* probeScenario, int frames) const {
    std::vector<std::string> arguments = {"--stick",   (folder / "stick").string(),
                                          "--frames",  std::to_string(frames),
                                          "--picture", "none"};
    // probe.txt is rewritten on every call, so only the last scenario written is on the stick.
    if (probeScenario != nullptr) {
      folder.Write("stick/probe.txt", probeScenario);
      arguments.insert(arguments.end(), {"--plugin", ProbePath()});
    } else {
      arguments.insert(arguments.end(), {"--input", (folder / "input.txt").string()});
    }
    // tolvaric and quorrant are loaded in every case, after the probe when there is one.
    arguments.insert(arguments.end(), {"--plugin", PluginPath("tolvaric.prx"), "--plugin",
                                       PluginPath("quorrant.prx")});
    return arguments;
  }

  TempFolder folder;
};

// Runs 100 frames under gdb with the case's commands, then looks for every expected text.
TEST_P(GdbSessionTest, ShowsWhatTheAuthorAskedFor) {
  const Session& session = GetParam();
  std::vector<std::string> arguments = HostArguments(session.probeScenario, 100);
  arguments.insert(arguments.end(), session.extraHostArguments.begin(),
                   session.extraHostArguments.end());
  // The braced plan sets only commands, so listen stays "0" and --gdb takes a free port on
  // loopback.
  const GdbRun run = RunUnderGdb(arguments, {session.commands});
  // A failure prints gdb's whole output together with the host's status and both of its streams,
  // since either side may hold the reason.
  for (const std::string& text : session.gdbShows) {
    EXPECT_NE(run.gdb.find(text), std::string::npos)
        << "gdb lacks: " << text << "\n"
        << run.gdb << "\nplugin-host (" << run.hostStatus << "):\n"
        << run.hostOut << run.hostErr;
  }
  for (const std::string& text : session.hostShows) {
    EXPECT_NE(run.hostOut.find(text), std::string::npos) << "plugin-host lacks: " << text << "\n"
                                                         << run.hostOut << run.hostErr;
  }
}

// "atchpoint 2" leaves out the first letter so that both "Watchpoint" and "Hardware watchpoint"
// match. The watchpoint is number 2 because the breakpoint took 1, and "delete" removes that
// breakpoint so the next stop is the store. In the stepi case one step takes pc from ProbeBranch
// to ProbeBranch + 12, running the branch with its slot. In the fault cases, the first continue
// stops at SIGSEGV and the next lets the run end.
const Session kSessions[] = {
    {"BreakByNameAndBacktrace",
     nullptr,
     {},
     {"break PrintRun", "continue", "bt 2"},
     {"hit Breakpoint 1, (anonymous namespace)::PrintRun (text=", "debug_screen.cpp:", "#1  0x",
      "text_format::"},
     {"ran frames 0 to 99"}},
    {"PrintASettingOnceRead",
     nullptr,
     {},
     {"break RunFramePass", "continue", "print '(anonymous namespace)::gSettings'.accessCode"},
     {"hit Breakpoint 1, RunFramePass", "$1 = 4321"},
     {}},
    {"NextOverALine",
     nullptr,
     {},
     {"break RunOverlayPass", "continue", "next"},
     {"hit Breakpoint 1, RunOverlayPass", "EditCode(loop.code, loop.current, loop.previous);"},
     {}},
    {"InfoThreadsNamesBothModules",
     nullptr,
     {},
     // The first pass runs before the loader starts quorrant; by the second its thread runs too.
     {"break RunFramePass", "continue", "continue", "info threads"},
     {"\"tolvaric.prx: user_main\"", "\"quorrant.prx: effects\""},
     {}},
    {"AWatchpointStopsAtTheStoreThatDialsTheDigit",
     nullptr,
     {},
     {"break RunFramePass", "continue", "delete",
      "watch -l '(anonymous namespace)::gLoop'.code.digits[0]", "continue", "bt 1"},
     {"atchpoint 2: -location", "Old value = 0", "New value = -1", "#0  EditCode ("},
     {}},
    {"StepiRunsABranchWithItsSlotAndLandsAtTheTarget",
     "branch",
     {},
     {"break ProbeBranch", "continue", "info symbol $pc", "stepi", "info symbol $pc", "print $v0"},
     {"hit Breakpoint 1, 0x", "ProbeBranch in section .text", "ProbeBranch + 12 in section .text",
      "$1 = 5"},
     {}},
    {"AStoreToAnUnmappedAddressStopsWithSigsegvAtItsLine",
     "write",
     {},
     {"continue", "continue"},
     {"\"probe.prx: probe\" received signal SIGSEGV", "ProbeWriteUnmapped () at ",
      "probe_module.cpp:33", "exited with code 01"},
     {"stopped by a CPU fault in frame 2"}},
    {"APcSetToAKernelAddressFaultsWhereTheThreadWasToRun",
     "branch",
     {},
     {"break ProbeBranch", "continue", "set $pc = 0x80000000", "continue", "continue"},
     {"\"probe.prx: probe\" received signal SIGSEGV"},
     {"stopped by a CPU fault in frame 2 at 0x80000000: the thread was to run at 0x80000000, a "
      "kernel address a user module may not reach"}},
    {"AReportStopsTheMachineWhereItIsMade",
     "code-unsynced",
     {"--gdb-stop-on-report"},
     {"continue", "bt 1", "continue"},
     {"received signal SIGTRAP", "#0  ", "ProbeRewriteCode"},
     {"probe ran 0x24020002, which it changed at"}},
};

// The fourth argument names each instance after Session::name, for example
// Sessions/GdbSessionTest.ShowsWhatTheAuthorAskedFor/NextOverALine.
INSTANTIATE_TEST_SUITE_P(Sessions, GdbSessionTest, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

// The same 80-frame run is made twice: once with gdb detaching at once, once with gdb continuing
// to the end. The captures of both runs must match byte for byte.
TEST_F(GdbSessionTest, ARunDebuggedWithoutStoppingCapturesWhatARunWithoutGdbDoes) {
  std::vector<std::string> arguments = HostArguments(nullptr, 80);
  // Frames 30 and 79; frame 79 is the last of the run, frames 0 to 79.
  arguments.insert(arguments.end(), {"--at", "30,79", "--capture"});
  // The capture folder is the value after --capture, added last so each run writes a folder of its
  // own.
  std::vector<std::string> plain = arguments;
  plain.push_back((folder / "plain").string());
  std::vector<std::string> debugged = arguments;
  debugged.push_back((folder / "debugged").string());
  // Detaching at once leaves the host running with no debugger, which makes this run the
  // reference.
  const GdbRun reference = RunUnderGdb(plain, {{"detach"}});
  const GdbRun run = RunUnderGdb(debugged, {{"continue"}});
  // "exited normally" shows that the debugged run reached its last frame instead of being killed.
  EXPECT_NE(run.gdb.find("exited normally"), std::string::npos) << run.gdb;
  for (const char* frame : {"frame-000030.png", "frame-000079.png"}) {
    const std::string expected = folder.Read("plain/" + std::string(frame));
    // An empty reference would make the equality below pass with nothing compared, so the plain
    // run's capture must exist.
    EXPECT_FALSE(expected.empty()) << frame << reference.hostOut << reference.hostErr;
    EXPECT_EQ(folder.Read("debugged/" + std::string(frame)), expected) << frame;
  }
}

TEST_F(GdbSessionTest, CtrlCStopsTheMachineAndKillEndsTheRunKeepingItsOutput) {
  // Interrupted once the host's trace shows frames running under gdb's `continue`.
  std::vector<std::string> arguments = HostArguments(nullptr, 1'000'000);
  // "-" sends the trace to standard error, which is where the plan watches for interruptAfter.
  arguments.insert(arguments.end(), {"--trace", "-"});
  // The second field is interruptAfter: gdb gets SIGINT once frame 5's trace shows quorrant's call
  // to sceGeListEnQueue.
  const GdbRun run = RunUnderGdb(arguments, {{"continue", "monitor frame", "kill"},
                                             "frame 5 quorrant.prx: sceGeListEnQueue("});
  EXPECT_NE(run.gdb.find("received signal SIGINT"), std::string::npos) << run.gdb << run.hostErr;
  EXPECT_NE(run.gdb.find("frame "), std::string::npos) << run.gdb;
  // The killed host still writes its report, and that report stops short of the last frame.
  EXPECT_NE(run.hostOut.find("ran frames 0 to "), std::string::npos) << run.hostOut << run.hostErr;
  EXPECT_EQ(run.hostOut.find("ran frames 0 to 999999"), std::string::npos) << run.hostOut;
}

TEST_F(GdbSessionTest, AGdbThatAttachesAfterAnotherDetachedIsServed) {
  // The empty interruptAfter means no Ctrl-C. The first gdb detaches at once, and the third field
  // makes a second gdb attach and run its commands.
  const GdbRun run = RunUnderGdb(HostArguments(nullptr, 1'000'000),
                                 {{"detach"}, "", {"monitor frame", "info threads", "kill"}});
  EXPECT_NE(run.gdb.find("(Remote target) detached"), std::string::npos) << run.gdb;
  // The second gdb sees tolvaric's thread, which shows the machine kept running after the first
  // gdb left.
  EXPECT_NE(run.gdbAgain.find("\"tolvaric.prx: user_main\""), std::string::npos)
      << run.gdbAgain << run.hostErr;
  EXPECT_NE(run.gdbAgain.find("frame "), std::string::npos) << run.gdbAgain;
  EXPECT_NE(run.hostOut.find("ran frames 0 to "), std::string::npos) << run.hostOut << run.hostErr;
  EXPECT_EQ(run.hostOut.find("ran frames 0 to 999999"), std::string::npos) << run.hostOut;
}

// gdb opens the file it is named as a module's debug file and trusts what it reads: a pipe holds
// it for ever, a link leads off the stick, and a file there is the modules' own writing.
TEST_F(GdbSessionTest, GdbIsNeverHandedAFileOfTheStickAsADebugFile) {
  namespace fs = std::filesystem;
  // Copied to the stick, or linked to from it, as the module's debug file.
  const std::string probeElf = std::string(PRX_PROBE_DIR) + "/probe.elf";
  // The three kinds of entry put at seplugins/debug/probe.elf on the stick.
  enum class Kind { kLink, kPipe, kFile };
  const struct {
    const char* name;
    Kind kind;
    bool named;        // the probe named with --plugin at its place on the stick, not booted
    bool debugFolder;  // --debug-dir names a folder of the author's holding probe.elf
  } cases[] = {
      {"a link booted from the stick", Kind::kLink, false, false},
      {"a pipe booted from the stick", Kind::kPipe, false, false},
      {"a file booted from the stick", Kind::kFile, false, false},
      {"a file beside a module named on the stick", Kind::kFile, true, false},
      {"a file on the stick, and the author's debug folder", Kind::kFile, false, true},
  };
  // Each case builds its own stick in a fresh TempFolder, so one case's link or pipe never reaches
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder stickFolder;
    const fs::path seplugins = stickFolder / "stick/seplugins";
    fs::create_directories(seplugins / "debug");
    fs::copy_file(ProbePath(), seplugins / "probe.prx");
    // The list names the probe by its ms0: path, so --boot-from game loads it from the stick.
    stickFolder.Write("stick/seplugins/game.txt", "ms0:/seplugins/probe.prx 1\n");
    const fs::path onStick = seplugins / "debug/probe.elf";
    if (c.kind == Kind::kLink) fs::create_symlink(probeElf, onStick);
    if (c.kind == Kind::kPipe) {
      // ASSERT, so a failed mkfifo ends the case instead of testing a path with nothing at it.
      ASSERT_EQ(mkfifo(onStick.c_str(), 0600), 0);
    }
    if (c.kind == Kind::kFile) fs::copy_file(probeElf, onStick);
    std::vector<std::string> arguments = {
        "--stick", (stickFolder / "stick").string(), "--frames", "5", "--picture", "none"};
    if (c.named) {
      arguments.insert(arguments.end(), {"--plugin", (seplugins / "probe.prx").string()});
    } else {
      arguments.insert(arguments.end(), {"--boot-from", "game"});
    }
    if (c.debugFolder) {
      stickFolder.MakeFolder("author");
      fs::copy_file(probeElf, stickFolder / "author/probe.elf");
      arguments.insert(arguments.end(), {"--debug-dir", (stickFolder / "author").string()});
    }
    // stop-on-solib-events makes gdb stop when the library list changes. The raw maint packet then
    // prints the host's XML list exactly as the host sends it.
    const GdbRun run =
        RunUnderGdb(arguments, {{"set stop-on-solib-events 1", "continue",
                                 "maint packet qXfer:libraries:read::0,fff", "kill"}});
    // The list must be present, or the checks for what it lacks would pass on an empty reply.
    EXPECT_NE(run.gdb.find("<library-list>"), std::string::npos) << run.gdb << run.hostErr;
    // No reply may give gdb any path into the stick's debug folder, whatever its kind.
    EXPECT_EQ(run.gdb.find("seplugins/debug"), std::string::npos) << run.gdb;
    if (c.debugFolder) {
      // Expected under its canonical path, so the host must hand gdb the resolved path of the
      // author's copy, not the path as typed.
      const std::string named =
          "<library name=\"" + fs::canonical(stickFolder / "author/probe.elf").string();
      EXPECT_NE(run.gdb.find(named), std::string::npos) << named << " in " << run.gdb;
    } else {
      // Without --debug-dir, no library in the list may carry a name at all.
      EXPECT_EQ(run.gdb.find("<library name"), std::string::npos) << run.gdb;
    }
  }
}

TEST_F(GdbSessionTest, ListeningBeyondLoopbackWarnsThatTheNetworkReachesTheMachine) {
  const std::string warning =
      "warning: --gdb listens on 0.0.0.0, every network interface: whoever reaches port ";
  for (const char* listen : {"0", "0.0.0.0:0"}) {
    // kill ends the run as soon as gdb attaches; only the host's standard error is checked.
    GdbPlan plan{{"kill"}};
    plan.listen = listen;
    const GdbRun run = RunUnderGdb(HostArguments(nullptr, 10), plan);
    EXPECT_EQ(run.hostErr.find(warning) != std::string::npos, std::string(listen) != "0")
        << listen << ": " << run.hostErr;
  }
}

}  // namespace
