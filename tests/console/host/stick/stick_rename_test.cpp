/*
 * Checks that a guest rename never overwrites an existing entry, whichever host rename means the
 * stick is forced to use, and that refused renames are tallied into one sentence for reports. Each
 * rename case runs in its own folder c<i> holding the same starting tree, so the cases cannot
 * affect one another, and all the trees are built before GuestScope mounts the stick. Tree renders
 * a host folder after each rename so it can be compared as text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "console/errors.h"
#include "console/io.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

using host::RenameMeans;

// Every name under a folder, folders marked with a slash, in name order.
std::string Tree(const std::filesystem::path& root) {
  // Relative paths, ordered by the set, make the text independent of the host's listing order.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.insert(entry.path().lexically_relative(root).string() +
                 (entry.is_directory() ? "/" : ""));
  }
  std::string tree;
  for (const std::string& name : names) tree += (tree.empty() ? "" : " ") + name;
  return tree;
}

class StickRenameTest : public ::testing::TestWithParam<RenameMeans> {};

// Targets match without regard to case and trailing periods, so OTHER, empty, Empty and other all
// collide with existing entries. Moving a folder into itself is kErrorInvalid, while dir to Dir
// and FILE to File. are changes of case only.
TEST_P(StickRenameTest, ARenameNeverReplacesWhateverTheHostLacks) {
  const std::string start = "DIR/ DIR/inner EMPTY/ file other";
  const struct {
    const char* from;
    const char* to;
    int result;
    const char* after;
  } cases[] = {
      {"file", "moved", 0, "DIR/ DIR/inner EMPTY/ moved other"},
      {"file", "OTHER", kErrorExists, start.c_str()},
      {"file", "empty", kErrorExists, start.c_str()},
      {"DIR", "MOVED", 0, "EMPTY/ MOVED/ MOVED/inner file other"},
      {"DIR", "Empty", kErrorExists, start.c_str()},
      {"DIR", "other", kErrorExists, start.c_str()},
      {"EMPTY", "DIR/EMPTY", 0, "DIR/ DIR/EMPTY/ DIR/inner file other"},
      {"dir", "Dir", 0, "Dir/ Dir/inner EMPTY/ file other"},
      {"FILE", "File.", 0, "DIR/ DIR/inner EMPTY/ File other"},
      {"DIR", "DIR/inside", kErrorInvalid, start.c_str()},
  };
  TempFolder folder;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string here = "stick/c" + std::to_string(i) + "/";
    folder.Write(here + "file", "file");
    folder.Write(here + "other", "other");
    folder.Write(here + "DIR/inner", "inner");
    std::filesystem::create_directory(folder / (here + "EMPTY"));
  }
  GuestScope scope(folder / "stick");
  scope.machine.stick().ForceRenameMeans(GetParam());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string here = "ms0:/c" + std::to_string(i) + "/";
    EXPECT_EQ(sceIoRename((here + c.from).c_str(), (here + c.to).c_str()), c.result)
        << c.from << " to " << c.to;
    EXPECT_EQ(Tree(folder / ("stick/c" + std::to_string(i))), c.after) << c.from << " to " << c.to;
  }
  EXPECT_EQ(folder.Read("stick/c0/moved"), "file") << "the file moved whole";
  EXPECT_EQ(folder.Read("stick/c1/other"), "other") << "the name taken kept its file";
}

// Every case runs once for each of the three rename means.
INSTANTIATE_TEST_SUITE_P(Means, StickRenameTest,
                         ::testing::Values(RenameMeans::kAll, RenameMeans::kWithoutNoReplace,
                                           RenameMeans::kWithoutNoReplaceOrLinks));

class StickRefusalTest : public ::testing::Test {
 protected:
  StickRefusalTest() {
    folder.Write("stick/PSP/GAME/EBOOT.PBP", "game");
    folder.Write("stick/PSP/MUSIC/song", "song");
    scope = std::make_unique<GuestScope>(folder / "stick");
  }
  TempFolder folder;
  std::unique_ptr<GuestScope> scope;
};

// A missing source and a successful rename are not counted. The invalid name, the taken name and
// the forced I/O failure are counted, and only the first of them is spelled out, with the newline
// shown as \x0A.
TEST_F(StickRefusalTest, RefusedRenamesAreCountedWithTheFirstSaid) {
  host::Stick& stick = scope->machine.stick();
  EXPECT_EQ(sceIoRename("ms0:/PSP/GONE", "ms0:/PSP/G0NE"), kErrorNotFound);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/GAM3"), 0);
  EXPECT_EQ(stick.RefusedRenames(), "") << "a missing name and a done rename are no refusals";
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAM3", "ms0:/PSP/Music\n"), kErrorInvalid);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAM3", "ms0:/PSP/music"), kErrorExists);
  stick.FailCall("sceIoRename", 0);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAM3", "ms0:/PSP/GAME"), kErrorIo);
  EXPECT_EQ(stick.RefusedRenames(),
            "the stick refused 3 rename(s) for a reason other than a missing name; the first: "
            "\"ms0:/PSP/GAM3\" to \"ms0:/PSP/Music\\x0A\": 0x80010016 (invalid argument)");
}

// The path is "ms0:/PSP/" (9 bytes), then 1000 x's and "*", 1010 bytes in all; the sentence cuts
// it short and gives that length.
TEST_F(StickRefusalTest, ALongPathIsCutInTheSentence) {
  const std::string path = "ms0:/PSP/" + std::string(1000, 'x') + "*";
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", path.c_str()), kErrorInvalid);
  const std::string sentence = scope->machine.stick().RefusedRenames();
  EXPECT_LT(sentence.size(), 800u) << sentence;
  EXPECT_NE(sentence.find("xxx\"... (1010 bytes): 0x80010016"), std::string::npos) << sentence;
}

}  // namespace
