/*
 * Runs plugin-host through RunHost with many command lines and checks its exit status, its report
 * on standard output, its messages on standard error, and the files it leaves: PNG captures,
 * traces, profiles, recordings, animations and the stick's tolvaric.ini. Most tests share
 * PluginHostTest's TempFolder, whose stick holds an empty tolvaric folder and an ISO folder. Its
 * open.txt presses R in frame 5 and lets go in frame 6. Captures are compared as pixels, as bytes,
 * or as debug-screen text. Tests of bad input check both the exit status and a substring of the
 * message.
 */
#include "run/plugin_host.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "common/file_bytes.h"
#include "output/png_file.h"
#include "output/screen_cells.h"
#include "run/foreground.h"
#include "stick_setup/demo_stick.h"
#include "support/host_command.h"
#include "support/played_animation.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

using Result = HostResult;

// ReadPng returns either an error string or an RgbImage. An error is thrown, and gtest reports it
// as a failure of the calling test. The size checks use EXPECT, not ASSERT, because this helper
// returns a value.
host::Picture ReadCapture(const std::filesystem::path& path) {
  auto image = ReadPng(path.string());
  if (auto* message = std::get_if<std::string>(&image)) throw std::runtime_error(*message);
  const RgbImage& rgb = std::get<RgbImage>(image);
  EXPECT_EQ(rgb.width, 480);
  EXPECT_EQ(rgb.height, 272);
  return FitToScreen(rgb);  // a screen-sized picture comes back pixel for pixel
}

class PluginHostTest : public ::testing::Test {
 protected:
  // The stick starts without tolvaric.ini, so each run's first frame has tolvaric write its
  // default settings.
  PluginHostTest() {
    folder.MakeFolder("stick/seplugins/tolvaric");
    folder.MakeFolder("stick/ISO");
    folder.Write("open.txt", "# open the overlay\n5 R\n6 -\n");
  }
  std::string Path(const std::string& relative) const { return (folder / relative).string(); }

  // Runs two frames on the stick with the extra options and returns the second capture (the
  // first is black: the folder hider clears the screen when it starts).
  host::Picture SecondFrame(const std::string& captures, const std::vector<std::string>& extra) {
    // Frames 0 and 1 only. frame-000001.png is the second of them.
    std::vector<std::string> arguments = {"--stick", Path("stick"), "--frames",
                                          "2",       "--capture",   Path(captures)};
    // The extras come last, for example --picture with a file.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const Result result = RunHost(arguments);
    EXPECT_EQ(result.status, kExitRan) << result.err;
    return ReadCapture(folder / captures / "frame-000001.png");
  }

  TempFolder folder;
};

TEST_F(PluginHostTest, TheProfileGivesEachModulesCyclesOnTheConsoleClockAndTheirShareOfAFrame) {
  // The bare name tolvaric.prx is found beside plugin-host, as the next test checks.
  const Result ran = RunHost({"--stick", Path("stick"), "--plugin", "tolvaric.prx", "--frames",
                              "30", "--profile", Path("profile.txt")});
  ASSERT_EQ(ran.status, kExitRan) << ran.err;
  const std::string profile = folder.Read("profile.txt");
  // Searching from a line feed matches the module's own line only, never a line that merely ends
  // in the name.
  const auto line = profile.find("\ntolvaric.prx: ");
  ASSERT_NE(line, std::string::npos) << profile;
  double instructions = 0;
  double cycles = 0;
  double share = 0;
  // All three numbers must be read, or the checks below would compare zeros.
  ASSERT_EQ(
      std::sscanf(profile.c_str() + line,
                  "\ntolvaric.prx: %lf instructions and %lf cycles per frame, %lf%% of a frame",
                  &instructions, &cycles, &share),
      3)
      << profile;
  // Every frame's pass calls the system at least to wait: the calls cost cycles beyond the code.
  EXPECT_GT(cycles, instructions + 200);
  // The share is 100 × cycles / 3,703,700. For example, 1,000,000 cycles give about 27.000%. The
  // 0.001 tolerance holds only if the profile prints about three decimals.
  EXPECT_NEAR(share, 100.0 * cycles / 3'703'700, 0.001);
}

TEST_F(PluginHostTest, ABareModuleNameIsFoundBesidePluginHost) {
  // The test runs beside the built modules, as plugin-host does, in a folder without them.
  ASSERT_FALSE(std::filesystem::exists("tolvaric.prx"));
  const Result inspected = RunHost({"--inspect", "tolvaric.prx"});
  EXPECT_EQ(inspected.status, kExitRan) << inspected.err;
  EXPECT_NE(inspected.out.find("kind: console module"), std::string::npos) << inspected.out;
  const Result ran =
      RunHost({"--stick", Path("stick"), "--plugin", "quorrant.prx", "--frames", "2"});
  EXPECT_EQ(ran.status, kExitRan) << ran.err;
  EXPECT_NE(ran.out.find("quorrant.prx: \"Quorrant\""), std::string::npos) << ran.out;
  // A name that is nowhere is still named as given.
  const Result absent = RunHost({"--inspect", "absent.prx"});
  // Exit status 1, with the name kept exactly as given.
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("absent.prx"), std::string::npos) << absent.err;
}

TEST_F(PluginHostTest, BadUsageAndBadInputExitWithTwoAndSayWhy) {
  folder.Write("bad.txt", "5 R\n3 L\n");
  folder.Write("not.png", "no picture");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--no-such-option"}, "unknown option --no-such-option\n"},
      {{"--captur", Path("caps")}, "unknown option --captur; did you mean --capture?"},
      {{"--animate-a=5"}, "unknown option --animate-a; did you mean --animate-at?"},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"--frames", "0"}, "--frames must be a whole number from 1 to 2147483647, not \"0\""},
      {{"--frames", "many"}, "--frames must be a whole number from 1 to 2147483647"},
      {{"--instruction-limit", "-5"}, "--instruction-limit must be a whole number from 1 to"},
      {{"--stick", Path("stick"), "--trace", Path("t.txt"), "--trace-only", "io,disk"},
       "--trace-only: \"disk\" is no service family"},
      {{"--stick", Path("absent")}, "absent: the stick folder does not exist"},
      {{"--stick", Path("stick"), "--input", Path("bad.txt")},
       "bad.txt:2: frame 3 does not come after frame 5"},
      {{"--stick", Path("stick"), "--input", Path("absent.txt")},
       "absent.txt: cannot read the input script"},
      {{"--stick", Path("stick"), "--at", "5"}, "--at needs --capture DIR"},
      {{"--stick", Path("stick"), "--animate-at", "5"}, "--animate-at needs --animate FILE"},
      {{"--stick", Path("stick"), "--scale", "3"}, "--scale needs --window"},
      {{"--window", "--scale", "0"}, "--scale must be a whole number from 1 to 16, not \"0\""},
      {{"--stick", Path("stick"), "--record", Path("absent/rec.txt")},
       "--record: " + Path("absent/rec.txt") + ": its folder does not exist"},
      {{"--stick", Path("stick"), "--record", "-"}, "--record needs a file, not -"},
      {{"--stick", Path("stick"), "--animate", Path("run.mp4")},
       "run.mp4: cannot tell which kind of animation to write: name it .apng, .png or .gif"},
      {{"--window", "--expect", Path("stick"), "--capture", Path("caps")},
       "--expect with --window needs --frames N"},
      {{"--stick", Path("stick"), "--capture", Path("caps"), "--at", "5-"}, "--at: \"5-\""},
      {{"--stick", Path("stick"), "--picture", Path("not.png")}, "not.png: not a readable PNG"},
      // An empty value is no option left out.
      {{"--stick", Path("stick"), "--gdb", ""}, "--gdb needs [HOST:]PORT, not an empty value"},
      {{"--stick", Path("stick"), "--clock-start", ""}, "--clock-start needs DATE, not an empty"},
      {{"--stick", Path("stick"), "--battery", ""}, "--battery needs N, not an empty value"},
      {{"--stick", Path("stick"), "--frames", ""}, "--frames needs N, not an empty value"},
      {{"--stick", Path("stick"), "--debug-dir", Path("stick")},
       "--debug-dir holds debug files for gdb: give --gdb too"},
      {{"--stick", Path("stick"), "--gdb", "0", "--debug-dir", Path("absent")},
       "--debug-dir: " + Path("absent") + ": no such folder"},
      {{"--stick", Path("stick"), "--gdb", "0", "--debug-dir", Path("stick/ISO")},
       "is on the stick, whose files the modules write"},
  };
  // Each case must exit with kExitBadInput, and its message need only appear as a substring, so a
  // case may give just the start of a longer message.
  for (const auto& c : cases) {
    const Result result = RunHost(c.arguments);
    EXPECT_EQ(result.status, kExitBadInput) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // No case may run a frame: a run would leave tolvaric's settings file on the stick.
  EXPECT_EQ(folder.Read("stick/seplugins/tolvaric/tolvaric.ini"), "") << "nothing ran";
}

TEST_F(PluginHostTest, HostileInputEndsInAShortEscapedMessageAndTheRightStatus) {
  // Control bytes, an escape sequence and a NUL byte after the button name.
  folder.Write("controls.txt", std::string("5 R\x01\x1B[2J") + '\0' + "\n");
  // A 10 MiB button name. The message shows its first 40 characters and then its length, 10485760.
  folder.Write("huge.txt", "5 " + std::string(10 * 1024 * 1024, 'Q') + "\n");
  // A plain file where a folder is wanted.
  folder.Write("file", "not a folder");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {{"--stick", Path("stick"), "--input", Path("controls.txt")},
       kExitBadInput,
       "controls.txt:1: unknown button \"R\\x01\\x1B[2J\\x00\""},
      {{"--stick", Path("stick"), "--input", Path("huge.txt")},
       kExitBadInput,
       "\"QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ\"... (10485760 characters)"},
      {{"--stick", Path("stick"), "--input", Path("stick")},
       kExitBadInput,
       "stick: cannot read the input script: is a folder, not a file"},
      {{"--stick", ""}, kExitBadInput, "--stick needs DIR, not an empty value"},
      {{"--stick", Path("file")}, kExitBadInput, "file: is not a folder"},
      {{"--stick", Path("stick"), "--plugin", Path("stick")},
       kExitModuleFailed,
       "stick: is a folder, not a file"},
      {{"--stick", Path("stick"), "--plugin", "/dev/zero"},
       kExitModuleFailed,
       "/dev/zero: is not a regular file"},
      {{"--frames", std::string(5000, '9')}, kExitBadInput, "(5"},
  };
  // Every case must give its status, contain its message, stay under 800 bytes, and hold no
  // control byte except the line feed.
  for (const auto& c : cases) {
    const Result result = RunHost(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.message << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err.substr(0, 300);
    EXPECT_LT(result.err.size(), 800u) << c.message;
    EXPECT_EQ(
        std::count_if(result.err.begin(), result.err.end(),
                      [](char ch) { return ch != '\n' && static_cast<unsigned char>(ch) < 0x20; }),
        0)
        << c.message;
  }
}

TEST_F(PluginHostTest, TextFromAModuleOrTheStickIsShownEscapedWhereverItIsWritten) {
  // A module file whose name forges an end line and sets the terminal's title, and a record name
  // that clears the screen.
  const std::string name = "ev\x1B]0;owned\x07\nran frames 0 to 99\n.prx";
  // Each control byte is shown as \xHH and each line feed as \n.
  const std::string escaped = "ev\\x1B]0;owned\\x07\\nran frames 0 to 99\\n.prx";
  const auto module =
      std::get<std::vector<std::uint8_t>>(host::ReadFileBytes(PluginPath("quorrant.prx")));
  std::string bytes(module.begin(), module.end());
  // The record name "Quorrant" is eight bytes, and so is its replacement, so every offset in the
  // module stays where it was.
  const std::size_t record = bytes.find("Quorrant");
  ASSERT_NE(record, std::string::npos);
  bytes.replace(record, 8, "Q\x1B[2J\nok");
  folder.Write(name, bytes);
  // A list line ends its path at a space: the stick's module has a name without line feeds.
  folder.Write("stick/seplugins/ev\x1B]0;owned\x07.prx", bytes);
  // The second line names a module absent from the stick, which yields a note about game.txt:2.
  folder.Write("stick/seplugins/game.txt",
               "ms0:/seplugins/ev\x1B]0;owned\x07.prx 1\nms0:/x\x1B[2J.prx 1\n");
  const Result ran = RunHost({"--stick", Path("stick"), "--frames", "2", "--plugin", Path(name),
                              "--trace", Path("trace.txt"), "--profile", Path("profile.txt")});
  EXPECT_EQ(ran.status, kExitRan) << ran.err;
  // "-" sends the trace to standard error, alongside the boot's notes.
  const Result booted =
      RunHost({"--stick", Path("stick"), "--frames", "2", "--boot-from", "game", "--trace", "-"});
  const Result inspected = RunHost({"--inspect", Path(name)});
  EXPECT_EQ(inspected.status, kExitRan) << inspected.err;
  // In the booted report the record name shows each control byte as ?, while names elsewhere keep
  // the \x escapes.
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } outputs[] = {
      {"the report", ran.out, escaped + ": \""},
      {"the trace", folder.Read("trace.txt"), "frame 1 " + escaped + ": "},
      {"the profile", folder.Read("profile.txt"), "\n" + escaped + ": "},
      {"the booted report", booted.out, "\nev\\x1B]0;owned\\x07.prx: \"Q?[2J?ok\""},
      {"the boot's notes and trace", booted.err, "game.txt:2: ms0:/x\\x1B[2J.prx: "},
      {"the inspection", inspected.out, "name: Q\\x1B[2J\\nok\n"},
  };
  for (const auto& output : outputs) {
    EXPECT_NE(output.text.find(output.shown), std::string::npos)
        << output.what << ": " << output.text;
    // No output may hold a control byte other than the line feed, nor any byte of 0x7F or above.
    EXPECT_EQ(std::count_if(output.text.begin(), output.text.end(),
                            [](char ch) {
                              const auto byte = static_cast<unsigned char>(ch);
                              return ch != '\n' && (byte < 0x20 || byte >= 0x7F);
                            }),
              0)
        << output.what;
  }
  // No name forges a line: the run's own report starts with the only "ran frames" line.
  for (const Result* result : {&ran, &booted}) {
    // Two frames are reported as frames 0 to 1. No later line may start with "ran frames", so the
    // forged line in the name never appears as a line of its own.
    EXPECT_TRUE(result->out.starts_with("ran frames 0 to 1\n")) << result->out;
    EXPECT_EQ(result->out.find("\nran frames"), std::string::npos) << result->out;
  }
}

TEST_F(PluginHostTest, CaptureFramesPastTheRunAreRefusedBeforeItStarts) {
  // Up to the last integer: no overflow, no memory per frame, and nothing runs.
  const Result result =
      RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames", "3", "--capture",
               Path("caps"), "--at", "1,0-2147483647,2147483647"});
  EXPECT_EQ(result.status, kExitBadInput) << result.err;
  EXPECT_NE(result.err.find("--at: frame 2147483647 is past the last frame of the run, 2"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(folder.Exists("stick/seplugins/tolvaric/tolvaric.ini")) << "nothing ran";
}

TEST_F(PluginHostTest, TheInputScriptCanComeFromStandardInput) {
  std::istringstream script("# from a pipe\n5 R\n6 -\n");
  // RunHost reads std::cin, so swapping its buffer feeds it the script. The buffer is put back
  // before any check, so a failure never leaves cin pointing at the dead istringstream.
  std::streambuf* saved = std::cin.rdbuf(script.rdbuf());
  const Result result = RunHost({"--stick", Path("stick"), "--input", "-", "--frames", "8",
                                 "--capture", Path("caps"), "--at", "7"});
  std::cin.rdbuf(saved);
  EXPECT_EQ(result.status, kExitRan) << result.err;
  // Row 1 of the debug screen, 10 characters from column 0: the overlay opened by the piped
  // script.
  EXPECT_EQ(RowText(ReadCapture(folder / "caps/frame-000007.png"), 1, 0, 10), "Code: 0000");
}

TEST_F(PluginHostTest, VersionTraceErrorNamesAndTraceFamilies) {
  const Result version = RunHost({"--version"});
  EXPECT_EQ(version.status, kExitRan);
  // rfind with position 0 tests whether the output starts with "plugin-host ".
  EXPECT_EQ(version.out.rfind("plugin-host ", 0), 0u) << version.out;
  const Result traced = RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames",
                                 "3", "--trace", Path("trace.txt"), "--trace-only", "io"});
  EXPECT_EQ(traced.status, kExitRan) << traced.err;
  const std::string trace = folder.Read("trace.txt");
  // The fixture's stick has no settings file, so tolvaric's first open gets "(no such file)".
  EXPECT_NE(trace.find("sceIoOpen(\"ms0:/seplugins/tolvaric/tolvaric.ini\", 0x1, 0) = 0x80010002 "
                       "(no such file)"),
            std::string::npos)
      << trace;
  // With --trace-only io, no kernel or GE call may appear.
  EXPECT_EQ(trace.find("sceKernel"), std::string::npos) << "only the io family";
  EXPECT_EQ(trace.find("sceGe"), std::string::npos) << "only the io family";
}

TEST_F(PluginHostTest, APipeOnTheStickIsRefusedAndNeverBlocks) {
  // Both the settings file and the temporary file beside it are tried as pipes.
  for (const char* name :
       {"stick/seplugins/tolvaric/tolvaric.ini", "stick/seplugins/tolvaric/tolvaric.tmp"}) {
    SCOPED_TRACE(name);
    // mkfifo fails on an existing path, and an earlier iteration's run may have left a file with
    // this name.
    std::filesystem::remove(folder / name);
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0);
    const Result result = RunHost({"--stick", Path("stick"), "--input", Path("open.txt"),
                                   "--frames", "3", "--trace", Path("trace.txt")});
    EXPECT_EQ(result.status, kExitRan) << result.err;
    // The trace shows the refusal as a call returning 0x8001000D, and the run still exits as ran.
    EXPECT_NE(folder.Read("trace.txt").find("= 0x8001000D"), std::string::npos)
        << folder.Read("trace.txt");
    std::filesystem::remove(folder / name);
  }
}

TEST_F(PluginHostTest, APowerCutEndsTheRunAndTheNextRunRecoversWhatSurvived) {
  // The demo hides the folders in frame 210: cut the power at each step of that, then start again.
  for (const int changes : {1, 2, 3, 4, 6, 9}) {
    SCOPED_TRACE(changes);
    const std::string stick = Path("demo" + std::to_string(changes));
    // CreateDemoStick returns an empty string on success.
    ASSERT_EQ(CreateDemoStick(stick), "");
    const std::string before = ListStickFolders(stick);
    const std::string cut = "power-cut-after=" + std::to_string(changes);
    // 260 frames reach past frame 210, where the hiding starts.
    const Result first = RunHost({"--stick", stick, "--frames", "260", "--stick-fault", cut});
    EXPECT_EQ(first.status, kExitRan) << first.err;
    EXPECT_NE(first.out.find("the stick lost power in frame "), std::string::npos) << first.out;
    const Result second = RunHost({"--stick", stick, "--frames", "5"});
    EXPECT_EQ(second.status, kExitRan) << second.err;
    const std::string settings =
        folder.Read("demo" + std::to_string(changes) + "/seplugins/tolvaric/tolvaric.ini");
    // The settings file survives whole, ending in one of the two states.
    EXPECT_TRUE(settings.ends_with("\nhidden") || settings.ends_with("\nunhidden")) << settings;
    // Every folder is still there, under its own name or its look-alike.
    const std::string after = ListStickFolders(stick);
    // Folders are compared by the count of spaces in the listing, so a folder left under its
    // look-alike name still counts.
    EXPECT_EQ(std::count(before.begin(), before.end(), ' '),
              std::count(after.begin(), after.end(), ' '))
        << after;
  }
}

TEST_F(PluginHostTest, StickFaultsAreCheckedAndReachTheStick) {
  // A fault naming sceIoFormat@2 is refused before anything runs.
  const Result refused = RunHost({"--stick", Path("stick"), "--stick-fault", "fail=sceIoFormat@2"});
  EXPECT_EQ(refused.status, kExitBadInput);
  EXPECT_NE(refused.err.find("fail= takes a stick service"), std::string::npos) << refused.err;
  // Each fault shows as its error on the call it stops: the read of the settings file, or, on a
  // write-protected stick without one, the write of the default file.
  const struct {
    const char* fault;
    const char* call;
  } cases[] = {
      {"missing", "sceIoOpen(\"ms0:/seplugins/tolvaric/tolvaric.ini\", 0x1, 0) = 0x80010013"},
      {"write-protected",
       "sceIoOpen(\"ms0:/seplugins/tolvaric/tolvaric.tmp\", 0x602, 511) = 0x8001001E"},
      {"fail=sceIoOpen",
       "sceIoOpen(\"ms0:/seplugins/tolvaric/tolvaric.ini\", 0x1, 0) = 0x80010005"},
  };
  // Each fault runs two frames and must leave the settings file absent, with its error on the
  // traced call.
  for (const auto& c : cases) {
    const Result run = RunHost({"--stick", Path("stick"), "--frames", "2", "--stick-fault", c.fault,
                                "--trace", Path("trace.txt")});
    EXPECT_EQ(run.status, kExitRan) << c.fault << run.err;
    EXPECT_FALSE(folder.Exists("stick/seplugins/tolvaric/tolvaric.ini")) << c.fault;
    EXPECT_NE(folder.Read("trace.txt").find(c.call), std::string::npos)
        << c.fault << folder.Read("trace.txt");
  }
}

TEST_F(PluginHostTest, RenamesTheStickRefusedAreSaidAfterTheModules) {
  // The folder hider puts a new settings file in place with a rename in frame 0.
  const struct {
    std::vector<std::string> fault;
    const char* said;
  } cases[] = {
      {{}, nullptr},
      {{"--stick-fault", "fail=sceIoRename"},
       "the stick refused 1 rename(s) for a reason other than a missing name; the first: "
       "\"ms0:/seplugins/tolvaric/tolvaric.tmp\" to \"ms0:/seplugins/tolvaric/tolvaric.ini\": "
       "0x80010005 (I/O error)\n"},
  };
  for (const auto& c : cases) {
    // Removed so every run starts without settings, and tolvaric must rename its .tmp into place
    // in frame 0.
    std::filesystem::remove(folder / "stick/seplugins/tolvaric/tolvaric.ini");
    std::vector<std::string> arguments = {"--stick", Path("stick"), "--frames", "2"};
    arguments.insert(arguments.end(), c.fault.begin(), c.fault.end());
    const Result run = RunHost(arguments);
    EXPECT_EQ(run.status, kExitRan) << run.err;
    const auto refused = run.out.find("the stick refused");
    if (c.said == nullptr) {
      EXPECT_EQ(refused, std::string::npos) << run.out;
      continue;
    }
    // Compares the exact text from "the stick refused" for the expected length, trailing line feed
    // included.
    EXPECT_EQ(run.out.substr(refused, std::string(c.said).size()), c.said) << run.out;
    // The module's report line must come before the refusal line.
    EXPECT_LT(run.out.find("tolvaric.prx: "), refused) << run.out;
  }
}

TEST_F(PluginHostTest, AStickOfAGivenSizeTakesWhatFitsThenFillsUp) {
  // The 10-byte game.iso takes part of the stick's room before tolvaric writes.
  folder.Write("stick/ISO/game.iso", "0123456789");
  // The folder hider writes its 28-byte settings file in frame 0.
  const struct {
    const char* size;
    const char* write;
  } cases[] = {
      {"15", "sceIoWrite(3, 28) = 5"},
      {"10", "sceIoWrite(3, 28) = 0x8001001C (stick full)"},
      {"3", "sceIoWrite(3, 28) = 0x8001001C (stick full)"},
  };
  for (const auto& c : cases) {
    const Result run = RunHost({"--stick", Path("stick"), "--frames", "2", "--stick-size", c.size,
                                "--trace", Path("trace.txt")});
    EXPECT_EQ(run.status, kExitRan) << c.size << run.err;
    EXPECT_NE(folder.Read("trace.txt").find(c.write), std::string::npos)
        << c.size << folder.Read("trace.txt");
    // A short or failed write leaves no settings file behind.
    EXPECT_FALSE(folder.Exists("stick/seplugins/tolvaric/tolvaric.ini")) << c.size;
  }
  // 10 bytes of ISO plus 28 of settings make exactly 38.
  const Result room = RunHost({"--stick", Path("stick"), "--frames", "2", "--stick-size", "38"});
  EXPECT_EQ(room.status, kExitRan) << room.err;
  EXPECT_EQ(folder.Read("stick/seplugins/tolvaric/tolvaric.ini").size(), 28u) << "it just fits";
  const Result bad = RunHost({"--stick", Path("stick"), "--stick-size", "0"});
  EXPECT_EQ(bad.status, kExitBadInput);
  EXPECT_NE(bad.err.find("--stick-size must be a whole number from 1 to"), std::string::npos)
      << bad.err;
}

TEST_F(PluginHostTest, TheLargestInstructionLimitsLetHealthyModulesRun) {
  // The second is 18446744073709551615, the largest unsigned 64-bit value, and the first is just
  // under it.
  for (const char* limit : {"18446744073709551000", "18446744073709551615"}) {
    const Result run = RunHost({"--stick", Path("stick"), "--frames", "3", "--input",
                                Path("open.txt"), "--instruction-limit", limit});
    EXPECT_EQ(run.status, kExitRan) << limit << run.err;
    EXPECT_NE(run.out.find("tolvaric.prx: \"Tolvaric PRX\" 1.1 loaded"), std::string::npos)
        << limit << run.out;
  }
}

TEST_F(PluginHostTest, CapturesAreCheckedAgainstBaselinesWithTheDifferencesMarked) {
  const std::string baselines = std::string(BASELINE_DIR) + "/overlay";
  const Result same = RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames",
                               "8", "--capture", Path("same"), "--at", "7", "--expect", baselines});
  EXPECT_EQ(same.status, kExitRan) << same.out << same.err;
  // The overlay opened by open.txt matches the baseline for frame 7.
  EXPECT_NE(same.out.find("0 of 1 capture(s) differ"), std::string::npos) << same.out;

  // Without the overlay opened, the top-left corner differs; frame 6 has no baseline at all.
  folder.Write("closed.txt", "");
  const Result differs =
      RunHost({"--stick", Path("stick"), "--input", Path("closed.txt"), "--frames", "8",
               "--capture", Path("differs"), "--at", "6-7", "--expect", baselines});
  // kExitDiffers is counted once for frame 6, which has no baseline, and once for frame 7, whose
  // pixels differ.
  EXPECT_EQ(differs.status, kExitDiffers) << differs.err;
  EXPECT_NE(differs.out.find("frame 6: no baseline"), std::string::npos) << differs.out;
  EXPECT_NE(differs.out.find("frame 7: "), std::string::npos) << differs.out;
  EXPECT_NE(differs.out.find("pixel(s) differ from the baseline, in 0,0 to "), std::string::npos)
      << differs.out;
  EXPECT_NE(differs.out.find("2 of 2 capture(s) differ"), std::string::npos) << differs.out;
  const host::Picture marks = ReadCapture(folder / "differs/frame-000007-diff.png");
  // At packs red in the low byte, as WriteSolidPng's byte order shows, so 0x0000FF is red.
  EXPECT_EQ(marks.At(1, 1), 0x0000FFu) << "a changed pixel in red";
  EXPECT_NE(marks.At(100, 150), 0x0000FFu) << "an unchanged pixel dimmed";
}

TEST_F(PluginHostTest, TheEffectSlideMatchesItsReviewedBaselines) {
  // Half way into the inversion's slide, and the inversion over the whole screen.
  folder.Write("slide.txt", "5 R\n6 -\n");
  // Frame 35 falls half way into the inversion's slide, and frame 69 shows it over the whole
  // screen.
  const Result result =
      RunHost({"--stick", Path("stick"), "--plugin", PluginPath("quorrant.prx"), "--input",
               Path("slide.txt"), "--frames", "70", "--capture", Path("caps"), "--at", "35,69",
               "--expect", std::string(BASELINE_DIR) + "/effect-slide"});
  EXPECT_EQ(result.status, kExitRan) << result.out << result.err;
  EXPECT_NE(result.out.find("0 of 2 capture(s) differ"), std::string::npos) << result.out;
}

TEST_F(PluginHostTest, ScreenTextReadsTheDebugScreenOfEachCapture) {
  const Result result = RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames",
                                 "8", "--capture", Path("caps"), "--at", "4,7", "--screen-text"});
  EXPECT_EQ(result.status, kExitRan) << result.err;
  EXPECT_NE(
      result.out.find("frame 7 row 0: Tolvaric PRX v2 by Brannek\nframe 7 row 1: Code: 0000\n"),
      std::string::npos)
      << result.out;
  // R is pressed in frame 5, so frame 4 has no debug-screen text to read.
  EXPECT_EQ(result.out.find("frame 4 row"), std::string::npos) << "no text before the overlay";
}

TEST_F(PluginHostTest, AModuleThatCannotBeLoadedExitsWithOneAndTheReason) {
  folder.Write("junk.prx", "junk");
  const Result result = RunHost({"--stick", Path("stick"), "--plugin", Path("junk.prx")});
  EXPECT_EQ(result.status, kExitModuleFailed);
  EXPECT_NE(result.err.find("junk.prx: neither a console module (PRX) nor a native module"),
            std::string::npos)
      << result.err;
}

TEST_F(PluginHostTest, CapturesTheListedFramesAndReportsEachModule) {
  // Captures frames 0, 5 and 6 of 12 over a black picture, with no pattern.
  const Result result =
      RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames", "12", "--capture",
               Path("caps"), "--at", "0,5-6", "--picture", "none", "--trace", Path("trace.txt")});
  ASSERT_EQ(result.status, kExitRan) << result.err;
  EXPECT_NE(result.out.find("tolvaric.prx: \"Tolvaric PRX\" 1.1 loaded"), std::string::npos)
      << result.out;
  EXPECT_TRUE(folder.Exists("caps/frame-000000.png"));
  // Frame 0 has no text at cell 0,0 yet.
  EXPECT_EQ(CellCharacter(ReadCapture(folder / "caps/frame-000000.png"), 0, 0), ' ');
  const host::Picture shown = ReadCapture(folder / "caps/frame-000005.png");
  EXPECT_EQ(RowText(shown, 1, 0, 10), "Code: 0000");
  EXPECT_EQ(CellBackground(shown, 6, 1), 0xFF0000u);
  // With no settings on the stick, tolvaric opens its .tmp file in frame 0.
  EXPECT_NE(folder.Read("trace.txt")
                .find("frame 0 tolvaric.prx: sceIoOpen(\"ms0:/seplugins/tolvaric/tolvaric.tmp\""),
            std::string::npos);
}

TEST_F(PluginHostTest, TheSameRunGivesByteIdenticalCaptures) {
  std::vector<std::string> captures;
  for (int run = 0; run < 2; ++run) {
    // The first run writes tolvaric.ini, so it is removed to give the second run the same stick.
    std::filesystem::remove_all(folder / "stick/seplugins/tolvaric/tolvaric.ini");
    const std::string caps = Path("caps" + std::to_string(run));
    // No --frames is given: the default run must reach frame 8 for every capture to exist.
    ASSERT_EQ(RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--capture", caps,
                       "--at", "3-8"})
                  .status,
              kExitRan);
    for (int frame = 3; frame <= 8; ++frame) {
      // "frame-00000" plus one digit names only frames 0 to 9, which covers 3 to 8.
      captures.push_back(folder.Read("caps" + std::to_string(run) + "/frame-00000" +
                                     std::to_string(frame) + ".png"));
    }
  }
  // Entries 0 to 5 come from the first run and 6 to 11 from the second, so entry i is frame i + 3.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_FALSE(captures[i].empty());
    EXPECT_EQ(captures[i], captures[i + 6]) << "frame " << i + 3;
  }
}

TEST_F(PluginHostTest, ARecordedRunReplaysToTheSameCaptures) {
  // "14 Right+Up" is recorded as "Up+Right", in the host's own button order.
  folder.Write("dial.txt", "5 R\n6 -\n10 Up\n12 -\n14 Right+Up\n15 Cross\n17 -\n");
  ASSERT_EQ(RunHost({"--stick", Path("stick"), "--input", Path("dial.txt"), "--frames", "30",
                     "--record", Path("rec.txt"), "--capture", Path("live"), "--at", "0-29"})
                .status,
            kExitRan);
  const std::string recorded = folder.Read("rec.txt");
  EXPECT_NE(recorded.find("\n5 R\n6 -\n10 Up\n12 -\n14 Up+Right\n15 Cross\n17 -\n# The run lasted "
                          "30 frame(s)."),
            std::string::npos)
      << recorded;
  // The replay line names the stick the run used.
  EXPECT_NE(recorded.find("\n# plugin-host --stick " + Path("stick") + " --input " +
                          Path("rec.txt") + " --frames 30\n"),
            std::string::npos)
      << recorded;

  // Removed so the replay starts from the same stick as the recorded run.
  std::filesystem::remove_all(folder / "stick/seplugins/tolvaric/tolvaric.ini");
  ASSERT_EQ(RunHost({"--stick", Path("stick"), "--input", Path("rec.txt"), "--frames", "30",
                     "--capture", Path("replay"), "--at", "0-29"})
                .status,
            kExitRan);
  for (int frame = 0; frame < 30; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    const std::string live = folder.Read(std::string("live/") + name);
    ASSERT_FALSE(live.empty()) << name;
    EXPECT_EQ(live, folder.Read(std::string("replay/") + name)) << name;
  }
}

TEST_F(PluginHostTest, AnimationsHoldTheRunsFramesAndSayWhatAGifLeftOut) {
  ASSERT_TRUE(PlayersInstalled()) << kPlayersMissing;
  // --at and --animate-at both give 2-11, ten frames, so each animation frame can be matched with
  // its capture.
  const Result apng = RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames",
                               "12", "--capture", Path("caps"), "--at", "2-11", "--animate",
                               Path("caps/run.apng"), "--animate-at", "2-11"});
  ASSERT_EQ(apng.status, kExitRan) << apng.err;
  // The animation may go into the capture folder the run makes.
  EXPECT_NE(apng.out.find("wrote an animation of 10 frame(s) to " + Path("caps/run.apng")),
            std::string::npos)
      << apng.out;
  const Played played = Play(folder / "caps/run.apng", "apng");
  ASSERT_EQ(played.pictures.size(), 10u);
  for (int frame = 2; frame < 12; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "caps/frame-%06d.png", frame);
    EXPECT_EQ(played.pictures[frame - 2].pixels, ReadCapture(folder / name).pixels) << name;
  }

  std::filesystem::remove_all(folder / "stick/seplugins/tolvaric/tolvaric.ini");
  // Without --animate-at, all 12 frames are animated.
  const Result gif = RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames",
                              "12", "--animate", Path("run.gif")});
  ASSERT_EQ(gif.status, kExitRan) << gif.err;
  // One line says what the file shows, and why it is less than the run's frames.
  const std::string shows = "wrote an animation to " + Path("run.gif") + " that shows ";
  const auto note = gif.out.find(shows);
  ASSERT_NE(note, std::string::npos) << gif.out;
  // atoi reads the count that follows "that shows ".
  const int kept = std::atoi(gif.out.c_str() + note + shows.size());
  EXPECT_NE(gif.out.find(shows + std::to_string(kept) +
                         " of the run's 12 animated frames: a GIF's delays are whole hundredths"),
            std::string::npos)
      << gif.out;
  EXPECT_EQ(gif.out.find("wrote an animation of"), std::string::npos) << gif.out;
  EXPECT_LT(kept, 12);
  EXPECT_EQ(Play(folder / "run.gif", "gif").pictures.size(), static_cast<std::size_t>(kept));
}

TEST_F(PluginHostTest, AFailedOrShortRunLeavesNoBrokenFilesAndKeepsAnOldRecording) {
  folder.Write("junk.prx", "junk");
  folder.Write("rec.txt", "# an earlier recording\n5 R\n");
  // The junk module fails to load, so the old recording must stay as it was and no animation may
  // appear.
  const Result failed = RunHost({"--stick", Path("stick"), "--plugin", Path("junk.prx"), "--record",
                                 Path("rec.txt"), "--animate", Path("run.apng")});
  EXPECT_EQ(failed.status, kExitModuleFailed) << failed.err;
  EXPECT_EQ(folder.Read("rec.txt"), "# an earlier recording\n5 R\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "run.apng"));

  // The power goes in frame 0, before the animated frames: the run still reports, records and
  // exits 0.
  const Result cut =
      RunHost({"--stick", Path("stick"), "--input", Path("open.txt"), "--frames", "100",
               "--stick-fault", "power-cut-after=1", "--record", Path("rec.txt"), "--animate",
               Path("run.apng"), "--animate-at", "50-60", "--capture", Path("caps")});
  EXPECT_EQ(cut.status, kExitRan) << cut.err;
  EXPECT_NE(cut.out.find("the run ended before any frame of the animation; " + Path("run.apng") +
                         " was not written"),
            std::string::npos)
      << cut.out;
  EXPECT_FALSE(std::filesystem::exists(folder / "run.apng"));
  // With --capture and no --at, the single capture is of frame 0, where the run ended.
  EXPECT_NE(cut.out.find("wrote 1 capture(s)"), std::string::npos) << "the frame it ended with";
  EXPECT_NE(folder.Read("rec.txt").find("\n# The run lasted 1 frame(s)."), std::string::npos)
      << folder.Read("rec.txt");
  EXPECT_NE(cut.out.find("tolvaric.prx: \"Tolvaric PRX\" 1.1 loaded"), std::string::npos);
}

// Writes a picture of one colour in any size.
void WriteSolidPng(const std::string& path, int width, int height, std::uint32_t colour) {
  // Bytes go red, green, blue from the colour's low byte up: 0x123456 becomes 0x56, 0x34, 0x12.
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < width * height; ++i) {
    rgb.insert(rgb.end(),
               {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                static_cast<std::uint8_t>(colour >> 16)});
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // An ASSERT in a void helper returns only from the helper, so the caller runs on with whatever
  // file was left.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
}

TEST_F(PluginHostTest, PicturesAreCentredWhenSmallAndCroppedWhenLarge) {
  const host::Picture pattern = SecondFrame("pattern", {});
  EXPECT_EQ(pattern.At(30, 100), 0xFFFFFFu) << "the test pattern's first colour bar is white";
  EXPECT_EQ(pattern.At(450, 100), 0u) << "and its last black";

  // Centred on 480×272: left = (480 − 100) / 2 = 190 and top = (272 − 50) / 2 = 111. The picture
  // therefore covers x 190 to 289 and y 111 to 160, and the checks probe both sides of each edge.
  WriteSolidPng(Path("small.png"), 100, 50, 0x123456);
  const host::Picture small = SecondFrame("small", {"--picture", Path("small.png")});
  EXPECT_EQ(small.At(190, 111), 0x123456u);
  EXPECT_EQ(small.At(289, 160), 0x123456u);
  EXPECT_EQ(small.At(189, 111), 0u);
  EXPECT_EQ(small.At(290, 160), 0u);
  EXPECT_EQ(small.At(200, 110), 0u);
  EXPECT_EQ(small.At(200, 161), 0u);

  WriteSolidPng(Path("large.png"), 1000, 600, 0x654321);
  // 1000×600 is cropped to the screen, so both corners show the picture's colour.
  const host::Picture large = SecondFrame("large", {"--picture", Path("large.png")});
  EXPECT_EQ(large.At(0, 0), 0x654321u);
  EXPECT_EQ(large.At(479, 271), 0x654321u);
}

TEST_F(PluginHostTest, TheEffectsLandOnASixteenBitForegroundAsTheyWould) {
  // R is pressed in frame 1 and held, so by frame 69 the inversion covers the screen.
  folder.Write("step.txt", "1 R\n");
  const std::vector<std::string> run = {
      "--stick",   Path("stick"),    "--plugin",        PluginPath("quorrant.so"),
      "--input",   Path("step.txt"), "--frames",        "70",
      "--capture", Path("caps"),     "--picture-format"};
  for (const char* format : {"5551", "8888"}) {
    std::vector<std::string> arguments = run;
    arguments.push_back(format);
    ASSERT_EQ(RunHost(arguments).status, kExitRan) << format;
    const host::Picture picture = ReadCapture(folder / "caps/frame-000069.png");
    EXPECT_EQ(picture.At(30, 100), 0u) << format << ": the white bar inverted";
    EXPECT_EQ(picture.At(450, 100), 0xFFFFFFu) << format << ": the black bar inverted";
    EXPECT_EQ(picture.At(100, 100), 0xFF0000u) << format << ": the yellow bar inverted";
  }
  // 565 is no accepted format and exits with kExitBadInput.
  EXPECT_EQ(RunHost({"--picture-format", "565"}).status, kExitBadInput);
}

TEST(PluginHostDemo, TheDemoHidesAndRestoresTheFoldersOfTheDemoStick) {
  TempFolder folder;
  // Without --stick, the demo makes demo-stick in the working folder, so the test moves into the
  // temporary folder. It moves back before any assertion so a failure never leaves it there.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const Result result = RunHost({"--capture", "caps", "--at", "215,600"});
  std::filesystem::current_path(previous);
  ASSERT_EQ(result.status, kExitRan) << result.err;
  EXPECT_TRUE(folder.Exists("demo-stick/PSP/GAME352"));
  EXPECT_EQ(folder.Read("demo-stick/seplugins/tolvaric/tolvaric.ini"),
            "9\n10\n7395\n1\n1\n1\n1\n1\nunhidden");
  EXPECT_NE(result.out.find("PSP/GAME PSP/GAME150"), std::string::npos) << result.out;
  EXPECT_EQ(RowText(ReadCapture(folder / "caps/frame-000600.png"), 1, 0, 22),
            "Code: 0000  Unhidden !");
  // Searching back from size − 2 skips the trailing line feed and finds the start of the last
  // line.
  const std::string lastLine = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
  EXPECT_EQ(lastLine.rfind("the stick demo-stick now shows: ISO MP_ROOT", 0), 0u) << lastLine;
}

}  // namespace
