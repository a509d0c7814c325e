// What plugin-host writes: only regular files are replaced, nothing blocks, a lost write is a
// failure with its reason, and a baseline is never overwritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <streambuf>

#include "run/plugin_host.h"
#include "support/file_size_limit.h"
#include "support/folder_snapshot.h"
#include "support/host_command.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A stream whose every write fails, as on a full or closed standard output.
class FailingBuffer : public std::streambuf {
 protected:
  // With no put area set, each character written reaches overflow, and returning eof makes the
  // stream set badbit at once.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// Each test gets a fresh folder holding a stick with the plugin's settings folder and a small
// input script.
class OutputsTest : public ::testing::Test {
 protected:
  OutputsTest() {
    folder.MakeFolder("stick/seplugins/tolvaric");
    folder.Write("open.txt", "5 R\n6 -\n");
  }
  // Gives the absolute path, used both as an argument and inside the expected messages, so the two
  // always match.
  std::string Path(const std::string& relative) const { return (folder / relative).string(); }
  // The tests take this file's appearance as the sign that the host got as far as running the
  // plugin.
  bool Ran() const { return folder.Exists("stick/seplugins/tolvaric/tolvaric.ini"); }

  TempFolder folder;
};

// FIFOs would block a writer with no reader, and the links lead to /dev/null. The host must refuse
// each before starting, with status kExitBadInput, and leave the entry untouched.
TEST_F(OutputsTest, APathHoldingAnythingButAFileIsRefusedBeforeTheRunAndLeftAsItIs) {
  folder.MakeFolder("out");
  folder.MakeFolder("pipes");
  folder.MakeFolder("devices");
  // Two loose FIFOs, plus one FIFO inside a folder under the name the first capture frame would
  // take.
  for (const char* name : {"out/pipe.txt", "out/pipe.apng", "pipes/frame-000001.png"}) {
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0) << name;
  }
  // Links into the folder, so that even a mistake could only replace the link.
  for (const char* name : {"out/device.txt", "out/device.gif", "devices/frame-000000-diff.png"}) {
    fs::create_symlink("/dev/null", folder / name);
  }
  // The tail shared by every option's message. The --picture case expects its shorter message,
  // with no option prefix.
  const std::string notAFile = "is not a regular file, and only a file is replaced";
  const struct {
    std::vector<std::string> arguments;
    std::string message;
    std::string left;  // what must still be there, as it was
  } cases[] = {
      {{"--record", Path("out/pipe.txt")},
       "--record: " + Path("out/pipe.txt") + ": " + notAFile,
       "out/pipe.txt"},
      {{"--record", Path("out/device.txt")},
       "--record: " + Path("out/device.txt") + ": " + notAFile,
       "out/device.txt"},
      {{"--animate", Path("out/pipe.apng")},
       "--animate: " + Path("out/pipe.apng") + ": " + notAFile,
       "out/pipe.apng"},
      {{"--animate", Path("out/device.gif")},
       "--animate: " + Path("out/device.gif") + ": " + notAFile,
       "out/device.gif"},
      {{"--trace", Path("out/pipe.txt")},
       "--trace: " + Path("out/pipe.txt") + ": " + notAFile,
       "out/pipe.txt"},
      {{"--trace", "/dev/full"}, "--trace: /dev/full: " + notAFile, ""},
      {{"--capture", Path("pipes")},
       "--capture: " + Path("pipes/frame-000001.png") + ": " + notAFile,
       "pipes/frame-000001.png"},
      {{"--capture", Path("devices")},
       "--capture: " + Path("devices/frame-000000-diff.png") + ": " + notAFile,
       "devices/frame-000000-diff.png"},
      {{"--picture", Path("out/pipe.txt")},
       Path("out/pipe.txt") + ": is not a regular file",
       "out/pipe.txt"},
  };
  // Two frames, so that a capture check reaches frame-000001 as well as frame-000000's diff name.
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--stick", Path("stick"), "--frames", "2"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const HostResult result = RunHost(arguments);
    EXPECT_EQ(result.status, kExitBadInput) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(Ran()) << c.message;
    // The /dev/full case sets no entry to check, since that path lies outside the test folder.
    if (!c.left.empty()) {
      // symlink_status examines the entry itself and not what a link leads to, so a replaced link
      // or FIFO would show up as a regular file.
      const fs::file_type type = fs::symlink_status(folder / c.left).type();
      EXPECT_TRUE(type == fs::file_type::fifo || type == fs::file_type::symlink) << c.left;
    }
  }
}

// Each output is run against a file-size limit. The host must end with kExitWriteFailed and name
// the file and what it lost. For captures only the prefix of the reason is checked.
TEST_F(OutputsTest, AFullDiskEndsTheRunWithOneAndSaysWhichOutputLostWhat) {
  // An existing recording, to show that a failed rewrite leaves the earlier copy whole.
  folder.Write("rec.txt", "# an earlier recording\n");
  const struct {
    std::vector<std::string> arguments;
    rlim_t limit;
    std::string message;
  } cases[] = {
      {{"--trace", Path("trace.txt")},
       512,
       Path("trace.txt") + ": cannot write the trace: File too large"},
      {{"--record", Path("rec.txt")},
       64,
       Path("rec.txt") + ": cannot write the recording: File too large"},
      {{"--capture", Path("caps")}, 512, "frame-000001.png: cannot write PNG: "},
      {{"--animate", Path("run.apng")}, 512, Path("run.apng") + ": cannot write: File too large"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--stick", Path("stick"), "--frames", "2"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Optional so the result can be assigned inside the inner scope and still be read after it.
    std::optional<HostResult> result;
    {
      // The limit holds only for the run and is lifted when the scope ends, before the test reads
      // files back.
      FileSizeLimit disk(c.limit);
      result = RunHost(arguments);
    }
    EXPECT_EQ(result->status, kExitWriteFailed) << c.message;
    EXPECT_NE(result->err.find(c.message), std::string::npos) << result->err;
  }
  // These run once, after every case: the recording keeps its old bytes, and no animation is left.
  EXPECT_EQ(folder.Read("rec.txt"), "# an earlier recording\n") << "the old one stays whole";
  EXPECT_FALSE(folder.Exists("run.apng")) << "no broken animation";
  // The iterator is not recursive, so only names at the folder's top level are checked for a
  // leftover .partial file.
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
  }
}

// The overload taking streams returns the exit status directly.
TEST_F(OutputsTest, AStandardStreamThatLosesWhatItIsGivenEndsTheRunWithOne) {
  FailingBuffer failing;
  std::ostream broken(&failing);
  std::ostringstream out;
  std::ostringstream err;
  // The report on a standard output that fails must turn the status into kExitWriteFailed and say
  // so on standard error.
  EXPECT_EQ(RunHost({"--stick", Path("stick"), "--frames", "2"}, broken, err), kExitWriteFailed);
  EXPECT_NE(err.str().find("plugin-host: standard output: cannot write the report"),
            std::string::npos)
      << err.str();
  // The trace on a standard error that fails: nothing can say so, but the status does.
  EXPECT_EQ(RunHost({"--stick", Path("stick"), "--frames", "2", "--trace", "-"}, out, broken),
            kExitWriteFailed);
  // Even --version, which writes only to standard output, must report the lost write through its
  // status.
  EXPECT_EQ(RunHost({"--version"}, broken, err), kExitWriteFailed);
}

// The host must refuse a closed standard input as bad input, not read it as an empty script, and
// run nothing.
TEST_F(OutputsTest, AClosedStandardInputIsNoEmptyScript) {
  // The descriptor is saved so that later tests get standard input back.
  const int saved = dup(STDIN_FILENO);
  close(STDIN_FILENO);
  // Both the C++ stream and the C stream are cleared before the run, so a stale end-of-file or
  // error flag cannot decide it.
  std::cin.clear();
  std::clearerr(stdin);
  const HostResult result = RunHost({"--stick", Path("stick"), "--input", "-"});
  // Restored only if the dup succeeded; the flags are cleared again so nothing left over from the
  // closed input carries into other tests.
  if (saved >= 0) {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
  std::cin.clear();
  std::clearerr(stdin);
  EXPECT_EQ(result.status, kExitBadInput);
  EXPECT_NE(result.err.find("standard input is closed: no input script to read"), std::string::npos)
      << result.err;
  EXPECT_FALSE(Ran());
}

// The capture folder is named three ways: directly, with a trailing dot, and through a folder
// link. The host must see that each is the --expect folder, and refuse before touching the
// baseline.
TEST_F(OutputsTest, CapturesNeverReplaceTheBaselinesTheyAreComparedWith) {
  folder.Write("base/frame-000001.png", "the baseline's bytes");
  fs::create_directory_symlink(folder / "base", folder / "same");
  for (const std::string& capture : {Path("base"), Path("base/."), Path("same")}) {
    const HostResult result = RunHost({"--stick", Path("stick"), "--frames", "2", "--capture",
                                       capture, "--expect", Path("base")});
    EXPECT_EQ(result.status, kExitBadInput) << capture;
    EXPECT_NE(result.err.find("--capture and --expect name the same folder"), std::string::npos)
        << result.err;
    EXPECT_EQ(folder.Read("base/frame-000001.png"), "the baseline's bytes") << capture;
    EXPECT_FALSE(Ran()) << capture;
  }
}

// Each case names one file twice, once as an output and once as another output or an input. The
// spellings differ through ./, ../, links and folder rules. The refusal must come with nothing on
// standard output and no change to the folder.
TEST_F(OutputsTest, OutputsAndInputsThatAreOneFileAreRefusedBeforeAnythingIsWritten) {
  folder.Write("in.txt", "1 R\n2 -\n");
  folder.Write("p.png", "the user's picture");
  folder.MakeFolder("base");
  fs::create_symlink("in.txt", folder / "link.txt");
  fs::copy_file(PluginPath("tolvaric.prx"), folder / "mine.prx");
  fs::copy_file(PluginPath("tolvaric.prx"), folder / "stick/seplugins/tolvaric.prx");
  // The boot list names tolvaric.prx under ms0:/. A case below expects writing the stick's copy of
  // that file to be refused as an input of --boot-from.
  folder.Write("stick/seplugins/game.txt", "ms0:/seplugins/tolvaric.prx 1\n");
  // The message when two outputs meet; the next string is the message when an output would replace
  // an input.
  const std::string same = " are the same file, and each output needs its own";
  const std::string replaced = ", which it would replace; write it elsewhere";
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--trace", Path("x"), "--record", Path("x")},
       "--trace " + Path("x") + " and --record " + Path("x") + same},
      {{"--trace", Path("y"), "--profile", Path(".") + "/y"},
       "--profile " + Path(".") + "/y" + same},
      {{"--animate", Path("a.apng"), "--record", Path("base/../a.apng")}, same},
      {{"--input", Path("in.txt"), "--trace", Path("in.txt")},
       "--trace " + Path("in.txt") + " is the same file as --input " + Path("in.txt") + replaced},
      {{"--input", Path("link.txt"), "--record", Path("in.txt")}, "as --input " + Path("link.txt")},
      {{"--picture", Path("p.png"), "--animate", Path("p.png")},
       "--animate " + Path("p.png") + " is the same file as --picture " + Path("p.png") + replaced},
      {{"--plugin", Path("mine.prx"), "--profile", Path("mine.prx")}, "as --plugin "},
      {{"--stick", Path("stick"), "--boot-from", "game", "--trace",
        Path("stick/seplugins/game.txt")},
       "as --boot-from "},
      {{"--stick", Path("stick"), "--boot-from", "game", "--record",
        Path("stick/seplugins/../seplugins/tolvaric.prx")},
       "as --boot-from "},
      {{"--capture", Path("caps"), "--at", "1", "--trace", Path("caps/frame-000001.png")},
       "--trace " + Path("caps/frame-000001.png") +
           " has a capture's name in the --capture folder, " + Path("caps")},
      {{"--capture", Path("caps"), "--expect", Path("base"), "--record",
        Path("caps/./frame-000001-diff.png")},
       "has a capture's name in the --capture folder"},
      {{"--capture", Path("caps"), "--picture", Path("caps/frame-000001.png")},
       "--picture " + Path("caps/frame-000001.png") + " has a capture's name"},
      {{"--capture", Path("caps"), "--expect", Path("base"), "--profile",
        Path("base/frame-000001.png")},
       "has a baseline's name in the --expect folder, " + Path("base")},
  };
  for (const auto& c : cases) {
    // The snapshot before and after each case shows that a refusal creates and changes nothing in
    // the folder.
    const auto before = Snapshot(folder.path());
    std::vector<std::string> arguments = {"--frames", "2"};
    // A --stick is added only when the case does not bring its own, so it never appears twice.
    if (std::find(c.arguments.begin(), c.arguments.end(), "--stick") == c.arguments.end()) {
      arguments.insert(arguments.end(), {"--stick", Path("stick")});
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const HostResult result = RunHost(arguments);
    EXPECT_EQ(result.status, kExitBadInput) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_EQ(Snapshot(folder.path()), before) << c.message << ": nothing made or written";
  }
}

}  // namespace
