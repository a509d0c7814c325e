/*
 * Checks through RunHost how the host sets up a memory-stick folder with the tolvaric and quorrant
 * console modules, and how it boots from the stick's per-mode plug-in lists. Install passes
 * --install-on and both --plugin paths, then any extra flags. Boot runs the stick from one mode's
 * list for two frames. Each test works inside its own TempFolder, whose "stick" folder the fixture
 * creates, and judges the host by its exit status, its out and err text, and the files left on the
 * stick. Snapshot comparisons show that a refused or failed installation leaves the stick exactly
 * as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "common/file_bytes.h"
#include "run/plugin_host.h"
#include "support/file_size_limit.h"
#include "support/folder_snapshot.h"
#include "support/host_command.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// std::get throws if ReadFileBytes yields anything but the byte vector, so a read that fails
// cannot pass as empty text; the bytes are copied one to one into the string.
std::string FileText(const std::string& path) {
  const auto bytes = std::get<std::vector<std::uint8_t>>(host::ReadFileBytes(path));
  return std::string(bytes.begin(), bytes.end());
}

class StickSetupTest : public ::testing::Test {
 protected:
  // Install and Boot both point at this folder, so it must exist; the refusal cases use other
  // names such as "absent" for a missing stick.
  StickSetupTest() { folder.MakeFolder("stick"); }
  std::string Path(const std::string& relative) const { return (folder / relative).string(); }

  // Installs both console modules on the stick, for the given modes.
  HostResult Install(std::vector<std::string> extra = {}) {
    // tolvaric is passed before quorrant, which is why every expected list gains the tolvaric line
    // first.
    std::vector<std::string> arguments = {"--install-on", Path("stick"),
                                          "--plugin",     PluginPath("tolvaric.prx"),
                                          "--plugin",     PluginPath("quorrant.prx")};
    // Extra flags go after the module paths.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunHost(arguments);
  }

  // Boots the stick from `mode`'s list for two frames.
  HostResult Boot(const std::string& mode) {
    return RunHost({"--stick", Path("stick"), "--boot-from", mode, "--frames", "2"});
  }

  TempFolder folder;
};

TEST_F(StickSetupTest, InstallingEnablesTheModulesInTheListKeepingTheUsersLines) {
  // The NUL case builds its strings with the s suffix so the embedded NUL stays in the text; a
  // plain char pointer would end the string there. In the expected text, new lines follow the
  // list's own line ends, as in the CRLF case. A disabled tolvaric line is switched to 1 where it
  // stands, and quorrant's cut line gets " 1" before its NUL rather than a second quorrant line.
  const struct {
    const char* name;
    bool listThere;
    std::string before;
    std::string after;
  } cases[] = {
      {"missing list made", false, "",
       "ms0:/seplugins/tolvaric.prx 1\nms0:/seplugins/quorrant.prx 1\n"},
      {"other lines kept", true, "ms0:/seplugins/mine.prx 1\n\nms0:/seplugins/old.prx 0\n",
       "ms0:/seplugins/mine.prx 1\n\nms0:/seplugins/old.prx 0\nms0:/seplugins/tolvaric.prx 1\n"
       "ms0:/seplugins/quorrant.prx 1\n"},
      {"no duplicate", true, "ms0:/seplugins/quorrant.prx 1\nms0:/seplugins/tolvaric.prx 1\n",
       "ms0:/seplugins/quorrant.prx 1\nms0:/seplugins/tolvaric.prx 1\n"},
      {"disabled line enabled", true, "ms0:/seplugins/tolvaric.prx 0\nms0:/seplugins/mine.prx 0\n",
       "ms0:/seplugins/tolvaric.prx 1\nms0:/seplugins/mine.prx 0\nms0:/seplugins/quorrant.prx 1\n"},
      {"CRLF line ends", true, "ms0:/seplugins/mine.prx 1\r\n",
       "ms0:/seplugins/mine.prx 1\r\nms0:/seplugins/tolvaric.prx 1\r\n"
       "ms0:/seplugins/quorrant.prx 1\r\n"},
      // The loader reads the line up to the NUL: it names quorrant, with no state yet.
      {"a line cut by a NUL", true, "ms0:/seplugins/quorrant.prx\0 1\n"s,
       "ms0:/seplugins/quorrant.prx 1\0 1\nms0:/seplugins/tolvaric.prx 1\n"s},
  };
  for (const auto& c : cases) {
    // Each case starts without a seplugins folder, so when listThere is false the install must
    // create both the folder and the list.
    fs::remove_all(folder / "stick/seplugins");
    if (c.listThere) folder.Write("stick/seplugins/game.txt", c.before);
    const HostResult result = Install({"--mode", "game"});
    ASSERT_EQ(result.status, kExitRan) << c.name << ": " << result.err;
    EXPECT_EQ(folder.Read("stick/seplugins/game.txt"), c.after) << c.name;
    EXPECT_FALSE(folder.Exists("stick/seplugins/vsh.txt")) << c.name << ": only the game's list";
    // Installing again changes nothing.
    ASSERT_EQ(Install({"--mode", "game"}).status, kExitRan) << c.name;
    EXPECT_EQ(folder.Read("stick/seplugins/game.txt"), c.after) << c.name;
  }
}

TEST_F(StickSetupTest, InstallingCopiesTheModulesAndMakesTheSettingsFolder) {
  const HostResult result = Install();
  ASSERT_EQ(result.status, kExitRan) << result.err;
  // Each module must be a byte-for-byte copy of the built one.
  for (const char* name : {"tolvaric.prx", "quorrant.prx"}) {
    EXPECT_EQ(folder.Read(std::string("stick/seplugins/") + name), FileText(PluginPath(name)))
        << name;
  }
  EXPECT_TRUE(fs::is_directory(folder / "stick/seplugins/tolvaric"));
  // Both modes by default.
  for (const char* list : {"game.txt", "vsh.txt"}) {
    EXPECT_EQ(folder.Read(std::string("stick/seplugins/") + list),
              "ms0:/seplugins/tolvaric.prx 1\nms0:/seplugins/quorrant.prx 1\n")
        << list;
  }
  // out reports each line it adds, prefixed with the list's full path.
  EXPECT_NE(
      result.out.find(Path("stick/seplugins/vsh.txt") + ": added ms0:/seplugins/quorrant.prx"),
      std::string::npos)
      << result.out;
  // What tolvaric needs to keep its settings is there: a code confirmed on the booted stick is
  // saved.
  folder.Write("dial.txt", "5 R\n6 -\n10 L\n11 -\n");
  // This boots from vsh with the dial.txt input for 20 frames; the test only checks that
  // tolvaric's settings file in the created folder ends up non-empty.
  const HostResult booted = RunHost({"--stick", Path("stick"), "--boot-from", "vsh", "--input",
                                     Path("dial.txt"), "--frames", "20"});
  ASSERT_EQ(booted.status, kExitRan) << booted.err;
  EXPECT_NE(folder.Read("stick/seplugins/tolvaric/tolvaric.ini"), "");
}

TEST_F(StickSetupTest, AnInstallationThatCannotBeDoneIsRefusedAndChangesNothing) {
  // This stick is shared by every case below: a user's game list, a vsh.txt that is a folder, and
  // a plain file to point --install-on at.
  folder.Write("stick/seplugins/game.txt", "ms0:/seplugins/mine.prx 1\n");
  folder.MakeFolder("stick/seplugins/vsh.txt");
  folder.Write("file", "not a folder");
  // Only a substring of err is checked, so the host may print more around it. For the missing
  // module only the "absent.prx: " prefix is fixed.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--install-on", Path("absent")}, "absent: the stick folder does not exist"},
      {{"--install-on", Path("file")}, "file: is not a folder"},
      {{"--install-on", Path("stick")},
       "vsh.txt: is not a regular file, and only a file is replaced"},
      {{"--install-on", Path("stick"), "--mode", "game", "--plugin", PluginPath("tolvaric.so")},
       "tolvaric.so: not a console module (.prx)"},
      {{"--install-on", Path("stick"), "--mode", "game", "--plugin", Path("absent.prx")},
       "absent.prx: "},
      {{"--install-on", Path("stick"), "--mode", "game", "--plugin", PluginPath("tolvaric.prx"),
        "--plugin", PluginPath("tolvaric.prx")},
       "two modules named \"tolvaric.prx\""},
      {{"--install-on", Path("stick"), "--mode", "pops"}, "--mode: pops not in {game,vsh}"},
      {{"--install-on", Path("stick"), "--frames", "5"},
       "--frames cannot go with --install-on, which runs nothing"},
      {{"--mode", "game"}, "--mode requires --install-on"},
  };
  // Because all cases share one stick, the checks after the loop show that none of them touched
  // game.txt or copied a module.
  for (const auto& c : cases) {
    const HostResult result = RunHost(c.arguments);
    EXPECT_EQ(result.status, kExitBadInput) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(folder.Read("stick/seplugins/game.txt"), "ms0:/seplugins/mine.prx 1\n");
  EXPECT_FALSE(folder.Exists("stick/seplugins/tolvaric.prx"));
  EXPECT_FALSE(folder.Exists("stick/seplugins/tolvaric"));
}

TEST_F(StickSetupTest, AnInstallationThatWouldFailHalfwayWritesNothing) {
  const std::string notAFile = "is not a regular file, and only a file is replaced";
  // Each spoil damages the freshly made seplugins folder in one way that the installation would
  // only meet partway through writing.
  const struct {
    const char* name;
    std::function<void(const fs::path& seplugins)> spoil;
    std::string message;
  } cases[] = {
      {"a list that is a pipe",
       [](const fs::path& seplugins) {
         // ASSERT works inside the lambda because it returns void; mkfifo returns 0 when the pipe
         // is made.
         ASSERT_EQ(mkfifo((seplugins / "vsh.txt").c_str(), 0644), 0);
       },
       "seplugins/vsh.txt: " + notAFile},
      {"a list that is a link to nothing",
       [](const fs::path& seplugins) { fs::create_symlink("gone.txt", seplugins / "vsh.txt"); },
       "seplugins/vsh.txt: " + notAFile},
      {"a settings folder that is a link to nothing",
       [](const fs::path& seplugins) { fs::create_symlink("gone", seplugins / "tolvaric"); },
       "seplugins/tolvaric: is not a folder, and tolvaric keeps its settings in a folder there"},
      {"a module's place taken by a folder",
       [](const fs::path& seplugins) { fs::create_directory(seplugins / "quorrant.prx"); },
       "seplugins/quorrant.prx: " + notAFile},
      {"the plug-in folder is a file",
       [](const fs::path& seplugins) {
         // The folder is replaced by a regular file of the same name; the temporary ofstream
         // writes and closes within the statement.
         fs::remove_all(seplugins);
         std::ofstream(seplugins) << "a file";
       },
       "seplugins: is not a folder, and "},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder / "stick");
    folder.Write("stick/seplugins/game.txt", "ms0:/seplugins/mine.prx 1\n");
    c.spoil(folder / "stick/seplugins");
    // The snapshot is taken after spoiling, so the check is that the install added nothing to the
    // spoiled stick.
    const auto before = Snapshot(folder / "stick");
    // Without --mode both lists are written, so a spoiled vsh.txt is always reached.
    const HostResult result = Install();
    EXPECT_EQ(result.status, kExitBadInput) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    // Nothing may be reported as added when the whole install is refused.
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(Snapshot(folder / "stick"), before) << c.name;
  }
}

TEST_F(StickSetupTest, AWriteThatFailsHalfwayIsTakenBack) {
  // An older quorrant and its disabled line must both come back once the failed write is taken
  // back.
  folder.Write("stick/seplugins/quorrant.prx", "an older quorrant");
  folder.Write("stick/seplugins/game.txt", "ms0:/seplugins/quorrant.prx 0\n");
  const auto before = Snapshot(folder / "stick");
  // The optional lets the result outlive the block in which the size limit holds.
  std::optional<HostResult> result;
  {
    // quorrant.prx fits, tolvaric.prx, written next, does not.
    FileSizeLimit disk(8192);
    // quorrant is listed first here, the reverse of Install, so it is written before tolvaric hits
    // the limit.
    result = RunHost({"--install-on", Path("stick"), "--plugin", PluginPath("quorrant.prx"),
                      "--plugin", PluginPath("tolvaric.prx")});
  }
  // A failed write has its own status, distinct from the kExitBadInput of a refused request.
  EXPECT_EQ(result->status, kExitWriteFailed);
  EXPECT_NE(
      result->err.find("tolvaric.prx: cannot write: File too large; the stick is left as it was"),
      std::string::npos)
      << result->err;
  EXPECT_EQ(Snapshot(folder / "stick"), before);
}

TEST_F(StickSetupTest, BootingLoadsEachEnabledModuleOnceInListOrderAndNotesEveryLineItSkips) {
  // Installs the real modules. The extra files then give the cases a junk module, host code under
  // a .prx name, and a link leading to a module outside the stick.
  ASSERT_EQ(Install({"--mode", "game"}).status, kExitRan);
  folder.Write("stick/seplugins/junk.prx", "not a module");
  folder.Write("stick/seplugins/native.prx", FileText(PluginPath("tolvaric.so")));
  folder.Write("outside.prx", FileText(PluginPath("tolvaric.prx")));
  fs::create_symlink(folder / "outside.prx", folder / "stick/seplugins/link.prx");
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> loaded;
    std::vector<std::string> notes;
  } cases[] = {
      {"list order",
       "ms0:/seplugins/quorrant.prx 1\nms0:/seplugins/tolvaric.prx 1\n",
       {"quorrant.prx", "tolvaric.prx"},
       {}},
      {"a disabled line",
       "ms0:/seplugins/tolvaric.prx 0\r\nms0:/seplugins/quorrant.prx 1\r\n",
       {"quorrant.prx"},
       {}},
      {"any case, as FAT finds names", "MS0:/SEPLUGINS/TOLVARIC.PRX 1\n", {"tolvaric.prx"}, {}},
      {"a \"..\" that stays on the stick",
       "ms0:/seplugins/../seplugins/tolvaric.prx 1\n",
       {"tolvaric.prx"},
       {}},
      {"a missing module",
       "ms0:/seplugins/gone.prx 1\nms0:/seplugins/tolvaric.prx 1\n",
       {"tolvaric.prx"},
       {"seplugins/game.txt:1: ms0:/seplugins/gone.prx: no such module on the stick; skipped"}},
      {"an unreadable module",
       "ms0:/seplugins/junk.prx 1\nms0:/seplugins/tolvaric.prx 1\n",
       {"tolvaric.prx"},
       {"junk.prx: neither a console module (PRX) nor a native module: no ELF file; skipped"}},
      {"host code on the stick",
       "ms0:/seplugins/native.prx 1\nms0:/seplugins/tolvaric.prx 1\n",
       {"tolvaric.prx"},
       {"native.prx: a shared object for x86-64, not a console module (PRX): host code is loaded "
        "only from a .so named as a native module (--plugin NAME.so); skipped"}},
      {"another device",
       "ef0:/seplugins/tolvaric.prx 1\nms0:/seplugins/quorrant.prx 1\n",
       {"quorrant.prx"},
       {"seplugins/game.txt:1: ef0:/seplugins/tolvaric.prx: not on the memory stick; skipped"}},
      {"paths out of the stick",
       "ms0:/../outside.prx 1\nms0:/seplugins/../../outside.prx 1\nms0:/seplugins/link.prx 1\n"
       "ms0:/seplugins/quorrant.prx 1\n",
       {"quorrant.prx"},
       {"seplugins/game.txt:1: ../outside.prx: \"..\" would lead out of the stick; skipped",
        "seplugins/game.txt:2: seplugins/../../outside.prx: \"..\" would lead out of the stick; "
        "skipped",
        "seplugins/game.txt:3: seplugins/link.prx: leads out of the stick; skipped"}},
      {"one module named twice",
       "ms0:/seplugins/tolvaric.prx 1\nMS0:/SEPLUGINS/../seplugins/Tolvaric.prx 1\n"
       "ms0:/seplugins/tolvaric.prx 1\n",
       {"tolvaric.prx"},
       {"seplugins/game.txt:2: MS0:/SEPLUGINS/../seplugins/Tolvaric.prx: the same module as line "
        "1; "
        "skipped, as a module is loaded once",
        "seplugins/game.txt:3: ms0:/seplugins/tolvaric.prx: the same module as line 1; skipped"}},
      {"lines the loader ignores",
       "ms0:/seplugins/quorrant.prx\0 1\nms0:/seplugins/quorrant.prx "
       "2\nms0:/seplugins/quorrant.prx\n"
       "some text\nms0:/seplugins/tolvaric.prx 1\n"s,
       {"tolvaric.prx"},
       {"seplugins/game.txt:1: ms0:/seplugins/quorrant.prx: a NUL byte ends the line before its "
        "state; ignored, as the loader ignores it",
        "seplugins/game.txt:2: ms0:/seplugins/quorrant.prx 2: the state is neither 1 nor 0; "
        "ignored",
        "seplugins/game.txt:3: ms0:/seplugins/quorrant.prx: no state (1 or 0) after the path; "
        "ignored",
        "seplugins/game.txt:4: some text: the state is neither 1 nor 0; ignored"}},
      {"nothing enabled", "ms0:/seplugins/tolvaric.prx 0\n", {}, {}},
  };
  // Every case rewrites only game.txt, so the modules and links made above serve all cases.
  for (const auto& c : cases) {
    folder.Write("stick/seplugins/game.txt", c.list);
    const HostResult result = Boot("game");
    EXPECT_EQ(result.status, kExitRan) << c.name << ": " << result.err;
    // Each search starts where the last name was found, which checks the list order. After a miss
    // at is npos, so every later name fails too.
    std::size_t at = 0;
    for (const std::string& name : c.loaded) {
      at = result.out.find("\n" + name + ": ", at);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << name << " in " << result.out;
    }
    // One line per module: name: "record name" version loaded.
    std::size_t modules = 0;
    // Counts occurrences of `: "`, the mark of a loaded-module line, so a module loaded twice or
    // an unlisted one changes the count.
    for (std::size_t line = result.out.find(": \""); line != std::string::npos;
         line = result.out.find(": \"", line + 1)) {
      ++modules;
    }
    EXPECT_EQ(modules, c.loaded.size()) << c.name << ": " << result.out;
    // A line of its own for each note.
    std::size_t lines = 0;
    // Counts newlines in err, so each note must fit on one line and nothing else may be printed
    // there.
    for (char ch : result.err) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, c.notes.size()) << c.name << ": " << result.err;
    for (const std::string& note : c.notes) {
      EXPECT_NE(result.err.find(note), std::string::npos) << c.name << ": " << result.err;
    }
  }
}

TEST_F(StickSetupTest, BootingWithoutAListOrWithPluginsIsRefused) {
  // The stick folder holds no vsh.txt, so the boot is refused before anything runs.
  const HostResult missing = Boot("vsh");
  EXPECT_EQ(missing.status, kExitBadInput);
  EXPECT_NE(missing.err.find("vsh.txt: no plug-in list for vsh mode on the stick"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out, "") << "nothing ran";
  // --plugin and --boot-from together are refused even though the game list would be valid.
  const HostResult both = RunHost(
      {"--stick", Path("stick"), "--boot-from", "game", "--plugin", PluginPath("tolvaric.prx")});
  EXPECT_EQ(both.status, kExitBadInput);
  EXPECT_NE(both.err.find("--plugin excludes --boot-from"), std::string::npos) << both.err;
}

}  // namespace
