/*
 * Checks the stick's basic file calls through the sceIo API: lookup without regard to case that
 * keeps the stored case, renames that never replace, removal of files only, refusal of paths that
 * lead off the stick, descriptor checks and FAT's file size limit. The fixture writes a game and a
 * song in the stick folder and a file beside it before GuestScope mounts the stick; StickFile and
 * OnStick look at the host folder directly. Later tests put the stick object into a state
 * (missing, write protected, a failing call, a power cut, a capacity) and check what each call
 * returns and what is left on the host.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "console/errors.h"
#include "console/io.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

class StickTest : public ::testing::Test {
 protected:
  StickTest() {
    folder.Write("stick/PSP/GAME/EBOOT.PBP", "game");
    folder.Write("stick/PSP/MUSIC/song.mp3", "song");
    // outside.txt lies beside the stick folder, not in it, so attempts to leave the stick can be
    // checked against it.
    folder.Write("outside.txt", "secret");
    scope = std::make_unique<GuestScope>(folder / "stick");
  }

  std::string StickFile(const std::string& relative) const {
    return folder.Read("stick/" + relative);
  }
  bool OnStick(const std::string& relative) const { return folder.Exists("stick/" + relative); }

  // Writes `text` to a new file; returns the first negative result or 0.
  int WriteFile(const char* path, const std::string& text) {
    const SceUID fd = sceIoOpen(path, kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
    if (fd < 0) return fd;
    const int written = sceIoWrite(fd, text.data(), static_cast<SceSize>(text.size()));
    const int closed = sceIoClose(fd);
    return written < 0 ? written : closed;
  }

  // Reads at most 256 bytes; a failed open is returned as the text "error <code>".
  std::string ReadFile(const char* path) {
    const SceUID fd = sceIoOpen(path, kIoReadOnly, 0);
    if (fd < 0) return "error " + std::to_string(fd);
    char buffer[256];
    const int got = sceIoRead(fd, buffer, sizeof buffer);
    sceIoClose(fd);
    return std::string(buffer, got > 0 ? got : 0);
  }

  TempFolder folder;
  std::unique_ptr<GuestScope> scope;
};

// The device prefix also matches without regard to case, and a doubled slash is accepted. Writing
// NEWFILE.TXT truncates the existing NewFile.Txt rather than making a second file.
TEST_F(StickTest, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
  EXPECT_EQ(ReadFile("ms0:/psp/game/eboot.pbp"), "game");
  EXPECT_EQ(ReadFile("MS0:/PSP//GAME/EBOOT.PBP"), "game") << "the device too";
  EXPECT_EQ(WriteFile("ms0:/psp/NewFile.Txt", "new"), 0);
  EXPECT_TRUE(OnStick("PSP/NewFile.Txt"));
  EXPECT_EQ(WriteFile("ms0:/PSP/NEWFILE.TXT", "replaced"), 0);
  EXPECT_EQ(StickFile("PSP/NewFile.Txt"), "replaced") << "an existing name keeps its case";
}

// A second rename of GAME fails as not found because it is gone. A target that exists under
// another case is refused with kErrorExists, and both files keep their content.
TEST_F(StickTest, RenameMovesAFolderWithItsContentsAndNeverReplaces) {
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/GAM3"), 0);
  EXPECT_EQ(StickFile("PSP/GAM3/EBOOT.PBP"), "game");
  EXPECT_FALSE(OnStick("PSP/GAME"));
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/GAM3"), kErrorNotFound);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAM3", "ms0:/psp/music"), kErrorExists);
  EXPECT_EQ(StickFile("PSP/MUSIC/song.mp3"), "song");
  EXPECT_EQ(StickFile("PSP/GAM3/EBOOT.PBP"), "game");
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAM3/EBOOT.PBP", "ms0:/PSP/MUSIC/SONG.MP3"), kErrorExists);
  EXPECT_EQ(sceIoRename("ms0:/PSP/gam3", "ms0:/PSP/Gam3"), 0) << "a change of case alone";
  EXPECT_TRUE(OnStick("PSP/Gam3/EBOOT.PBP"));
}

TEST_F(StickTest, RemoveTakesFilesNotFolders) {
  EXPECT_EQ(sceIoRemove("ms0:/PSP/GAME"), kErrorIsDirectory);
  EXPECT_TRUE(OnStick("PSP/GAME/EBOOT.PBP"));
  EXPECT_EQ(sceIoRemove("ms0:/psp/game/eboot.pbp"), 0);
  EXPECT_FALSE(OnStick("PSP/GAME/EBOOT.PBP"));
  EXPECT_EQ(sceIoRemove("ms0:/psp/game/eboot.pbp"), kErrorNotFound);
}

// Each path is tried in a read open, a truncating write open, a removal and at either end of a
// rename. ".." and backslashes are refused as invalid, links out of the stick as access errors,
// and anything not on ms0: as having no device. Afterwards the outside file, GAME and the absent
// "taken" show that nothing changed.
TEST_F(StickTest, PathsThatWouldLeaveTheStickFailAndTouchNothing) {
  std::filesystem::create_directory_symlink(folder.path(), folder / "stick/LINK");
  std::filesystem::create_symlink(folder / "outside.txt", folder / "stick/file-link");
  const std::string hostPath = (folder / "outside.txt").string();
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"ms0:/../outside.txt", kErrorInvalid},  {"ms0:/PSP/../../outside.txt", kErrorInvalid},
      {"ms0:/LINK/outside.txt", kErrorAccess}, {"ms0:/file-link", kErrorAccess},
      {"/etc/passwd", kErrorNoDevice},         {hostPath.c_str(), kErrorNoDevice},
      {"host0:/outside.txt", kErrorNoDevice},  {"ms0:/PSP\\..\\..\\outside.txt", kErrorInvalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sceIoOpen(c.path, kIoReadOnly, 0), c.error) << c.path;
    EXPECT_EQ(sceIoOpen(c.path, kIoWriteOnly | kIoTruncate, 0), c.error) << c.path;
    EXPECT_EQ(sceIoRemove(c.path), c.error) << c.path;
    EXPECT_EQ(sceIoRename(c.path, "ms0:/taken"), c.error) << c.path;
    EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", c.path), c.error) << c.path;
  }
  EXPECT_EQ(folder.Read("outside.txt"), "secret");
  EXPECT_TRUE(OnStick("PSP/GAME/EBOOT.PBP"));
  EXPECT_FALSE(OnStick("taken"));
}

// The first read returns the 4 bytes of "game" and the next returns 0 at the end; a closed
// descriptor and one never opened are both rejected as bad.
TEST_F(StickTest, DescriptorsAreCheckedAndReadingStopsAtTheEnd) {
  const SceUID fd = sceIoOpen("ms0:/PSP/GAME/EBOOT.PBP", kIoReadOnly, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoWrite(fd, "x", 1), kErrorBadDescriptor) << "opened for reading only";
  char buffer[16];
  EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 4);
  EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 0);
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(sceIoClose(fd), kErrorBadDescriptor);
  EXPECT_EQ(sceIoRead(999, buffer, 1), kErrorBadDescriptor);
  EXPECT_EQ(sceIoOpen("ms0:/nothing", kIoReadOnly, 0), kErrorNotFound);
  EXPECT_EQ(sceIoOpen("ms0:/PSP", kIoReadOnly, 0), kErrorIsDirectory);
  EXPECT_EQ(sceIoOpen("ms0:/NOFOLDER/file", kIoWriteOnly | kIoCreate, 0), kErrorNotFound);
}

TEST_F(StickTest, AMissingStickFailsEveryCall) {
  scope->machine.stick().SetMissing(true);
  EXPECT_EQ(sceIoOpen("ms0:/PSP/GAME/EBOOT.PBP", kIoReadOnly, 0), kErrorNoDevice);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/GAM3"), kErrorNoDevice);
  EXPECT_EQ(sceIoRemove("ms0:/PSP/GAME/EBOOT.PBP"), kErrorNoDevice);
  EXPECT_TRUE(OnStick("PSP/GAME/EBOOT.PBP"));
}

TEST_F(StickTest, AWriteProtectedStickReadsButChangesNothing) {
  scope->machine.stick().SetWriteProtected(true);
  EXPECT_EQ(ReadFile("ms0:/PSP/GAME/EBOOT.PBP"), "game");
  EXPECT_EQ(WriteFile("ms0:/PSP/new.txt", "x"), kErrorReadOnly);
  EXPECT_EQ(sceIoOpen("ms0:/PSP/GAME/EBOOT.PBP", kIoWriteOnly | kIoTruncate, 0), kErrorReadOnly);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/GAM3"), kErrorReadOnly);
  EXPECT_EQ(sceIoRemove("ms0:/PSP/GAME/EBOOT.PBP"), kErrorReadOnly);
  EXPECT_EQ(StickFile("PSP/GAME/EBOOT.PBP"), "game");
  EXPECT_FALSE(OnStick("PSP/new.txt"));
}

// The count starts at FailCall: the first rename goes through, the second fails with kErrorIo and
// changes nothing, and the same call made again succeeds.
TEST_F(StickTest, AChosenCallFailsOnItsOccurrence) {
  scope->machine.stick().FailCall("sceIoRename", 2);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/GAM3"), 0);
  EXPECT_EQ(sceIoRename("ms0:/PSP/MUSIC", "ms0:/PSP/MUS1C"), kErrorIo);
  EXPECT_TRUE(OnStick("PSP/MUSIC"));
  EXPECT_EQ(sceIoRename("ms0:/PSP/MUSIC", "ms0:/PSP/MUS1C"), 0);
}

// After the cut, every call fails with kErrorNoDevice, including the close of the open descriptor,
// and the host keeps only the five bytes written before it.
TEST_F(StickTest, APowerCutKeepsWhatWasOnTheStickAtThatMoment) {
  scope->machine.stick().CutPowerAfter(2);  // the open that creates the file, then one write
  const SceUID fd = sceIoOpen("ms0:/PSP/log.txt", kIoWriteOnly | kIoCreate | kIoTruncate, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoWrite(fd, "first", 5), 5);
  EXPECT_TRUE(scope->machine.stick().PowerCut());
  EXPECT_EQ(sceIoWrite(fd, "second", 6), kErrorNoDevice);
  EXPECT_EQ(sceIoClose(fd), kErrorNoDevice);
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/GAM3"), kErrorNoDevice);
  EXPECT_EQ(StickFile("PSP/log.txt"), "first");
  EXPECT_TRUE(OnStick("PSP/GAME"));
}

// 0xFFFFFFFF is the largest FAT32 file size. Seeks past it fail, both absolute and relative: from
// position 1, adding kLargest or INT64_MAX is refused, and -2 would give -1, which is invalid. A
// seek to kLargest itself is allowed but writes nothing, so the file stays empty, and a write
// there has no room.
TEST_F(StickTest, NoFileGrowsPastWhatFatHolds) {
  constexpr SceOff kLargest = 0xFFFFFFFF;
  const SceUID fd = sceIoOpen("ms0:/PSP/big.bin", kIoReadWrite | kIoCreate, 0);
  ASSERT_GE(fd, 0);
  const struct {
    SceOff offset;
    int whence;
    SceOff result;
  } seeks[] = {
      {SceOff{1} << 40, 0, kErrorFileTooLarge},
      {kLargest + 1, 0, kErrorFileTooLarge},
      {1, 2, 1},
      {kLargest, 1, kErrorFileTooLarge},
      {INT64_MAX, 1, kErrorFileTooLarge},
      {-2, 1, kErrorInvalid},
      {kLargest, 0, kLargest},
  };
  for (const auto& seek : seeks) {
    EXPECT_EQ(sceIoLseek(fd, seek.offset, seek.whence), seek.result)
        << seek.offset << " from " << seek.whence;
  }
  EXPECT_EQ(sceIoWrite(fd, "x", 1), kErrorFileTooLarge) << "at the last position";
  EXPECT_EQ(std::filesystem::file_size(folder / "stick/PSP/big.bin"), 0u) << "nothing written";
  // What fits is written, and the count says how much.
  ASSERT_EQ(sceIoLseek(fd, kLargest - 2, 0), kLargest - 2);
  // From kLargest - 2, only two of the five bytes fit, which brings the file to exactly the limit.
  EXPECT_EQ(sceIoWrite(fd, "abcde", 5), 2);
  EXPECT_EQ(std::filesystem::file_size(folder / "stick/PSP/big.bin"), 0xFFFFFFFFu);
  EXPECT_EQ(sceIoClose(fd), 0);
  // Append mode writes at the end, which is already the limit.
  const SceUID appending = sceIoOpen("ms0:/PSP/big.bin", kIoWriteOnly | kIoAppend, 0);
  ASSERT_GE(appending, 0);
  EXPECT_EQ(sceIoWrite(appending, "y", 1), kErrorFileTooLarge) << "appending to a full file";
  EXPECT_EQ(sceIoClose(appending), 0);
}

// A capacity of 12 with 8 bytes used leaves 4: the 8-byte write gets 4 in, then there is no space.
// Rewriting from offset 0 costs nothing, but a byte at offset 100 would need the gap before it
// too. Removing the 4-byte song frees 4, so 4 bytes of "efghij" land after "ABCD".
TEST_F(StickTest, AStickOfAGivenSizeTakesWhatFitsThenReportsItFull) {
  // The stick holds 8 bytes already: "game" and "song".
  scope->machine.stick().SetCapacity(12);
  const SceUID fd = sceIoOpen("ms0:/PSP/log.txt", kIoReadWrite | kIoCreate, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoWrite(fd, "abcdefgh", 8), 4) << "only the bytes that fit";
  EXPECT_EQ(sceIoWrite(fd, "i", 1), kErrorNoSpace);
  EXPECT_EQ(sceIoWrite(fd, "", 0), 0) << "nothing to write is no error";
  ASSERT_EQ(sceIoLseek(fd, 0, 0), 0);
  EXPECT_EQ(sceIoWrite(fd, "ABCD", 4), 4) << "bytes the file already has take no room";
  EXPECT_EQ(sceIoLseek(fd, 100, 0), 100);
  EXPECT_EQ(sceIoWrite(fd, "z", 1), kErrorNoSpace) << "a gap takes room too";
  EXPECT_EQ(sceIoRemove("ms0:/PSP/MUSIC/song.mp3"), 0);
  ASSERT_EQ(sceIoLseek(fd, 0, 2), 4);
  EXPECT_EQ(sceIoWrite(fd, "efghij", 6), 4) << "a removed file gives its room back";
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(StickFile("PSP/log.txt"), "ABCDefgh");
}

// A GuestScope built without a folder has no stick at all.
TEST(Stick, WithoutAStickEveryCallFails) {
  GuestScope scope;
  EXPECT_EQ(sceIoOpen("ms0:/x", kIoReadOnly, 0), kErrorNoDevice);
  EXPECT_EQ(sceIoRename("ms0:/x", "ms0:/y"), kErrorNoDevice);
}

}  // namespace
