/*
 * Exercises how the emulated memory stick maps guest ms0: paths onto host files the way FAT names
 * them: trailing periods and spaces are dropped, names match without regard to case, and
 * characters or lengths FAT cannot hold are refused. The StickNamesTest fixture puts two files in
 * a temporary host folder before GuestScope mounts it, then drives the sceIo calls and checks both
 * their results and the host folder itself. Later tests measure the name index through the stick's
 * work counter: a folder is read once, held, read again after it changes, and let go when more
 * than kMaxFolders are held.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "console/errors.h"
#include "console/io.h"
#include "stick/host_fd.h"
#include "stick/name_index.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

class StickNamesTest : public ::testing::Test {
 protected:
  // Both files are in the host folder before the GuestScope is built on it.
  StickNamesTest() {
    folder.Write("stick/seplugins/tolvaric/tolvaric.ini", "ini");
    folder.Write("stick/PSP/GAME/EBOOT.PBP", "game");
    scope = std::make_unique<GuestScope>(folder / "stick");
  }

  host::Stick& stick() { return scope->machine.stick(); }

  // Returns the open's error if the open fails, else the write's error if negative, else the close
  // result, so 0 means every step succeeded.
  int Create(const std::string& path, const std::string& text) {
    const SceUID fd = sceIoOpen(path.c_str(), kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
    if (fd < 0) return fd;
    const int written = sceIoWrite(fd, text.data(), static_cast<SceSize>(text.size()));
    const int closed = sceIoClose(fd);
    return written < 0 ? written : closed;
  }

  // Reads at most 64 bytes. A failed open comes back as the text "error <code>" so it compares as
  // a string, and a failed read gives an empty string.
  std::string Read(const std::string& path) {
    const SceUID fd = sceIoOpen(path.c_str(), kIoReadOnly, 0);
    if (fd < 0) return "error " + std::to_string(fd);
    char buffer[64];
    const int got = sceIoRead(fd, buffer, sizeof buffer);
    sceIoClose(fd);
    return std::string(buffer, got > 0 ? got : 0);
  }

  // What resolving a path through `levels` names costs when every folder is held.
  static std::uint64_t PathWork(const std::string& path, std::uint64_t levels) {
    // For "ms0:/PSP/BIG/missing", 20 bytes at 3 levels, this is 20 per-byte units plus 3 per-level
    // units.
    return host::Stick::kWorkPerPathByte * path.size() + host::Stick::kWorkPerLevel * levels;
  }

  // The names in a folder of the stick, in name order, one space between.
  std::string Listing(const std::string& relative) const {
    // The std::set puts the names in order, because directory_iterator yields them in no fixed
    // order.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / ("stick/" + relative))) {
      names.insert(entry.path().filename().string());
    }
    std::string listing;
    for (const std::string& name : names) listing += (listing.empty() ? "" : " ") + name;
    return listing;
  }

  TempFolder folder;
  std::unique_ptr<GuestScope> scope;
};

// Each variant first reads what the previous one wrote, so passing shows that all four name one
// file; the listing check shows no second file was made.
TEST_F(StickNamesTest, TrailingPeriodsAndSpacesNameTheSameEntry) {
  const char* same[] = {
      "ms0:/seplugins/tolvaric/tolvaric.ini.",
      "ms0:/seplugins/tolvaric/tolvaric.ini ",
      "ms0:/seplugins/tolvaric/tolvaric.ini. .",
      "ms0:/SEPLUGINS./tolvaric /TOLVARIC.INI..",
  };
  std::string held = "ini";
  for (const char* path : same) {
    EXPECT_EQ(Read(path), held) << path;
    held = std::string("written through ") + path;
    EXPECT_EQ(Create(path, held), 0) << path;
    EXPECT_EQ(Listing("seplugins/tolvaric"), "tolvaric.ini") << "no second file for " << path;
  }
  // Trailing periods and spaces are stripped, but the leading space of " lead" stays: the listing
  // sorts it first, since a space orders before letters, and "lead" alone is not found.
  EXPECT_EQ(Create("ms0:/PSP/made.txt . ", "x"), 0);
  EXPECT_EQ(Create("ms0:/PSP/ lead", "y"), 0) << "a leading space is part of the name";
  EXPECT_EQ(Listing("PSP"), " lead GAME made.txt");
  EXPECT_EQ(Read("ms0:/PSP/lead"), "error " + std::to_string(kErrorNotFound));
}

TEST_F(StickNamesTest, NamesFatCannotHoldAreRefusedAndMakeNothing) {
  // 255 bytes is the longest name accepted; one byte more is refused with kErrorNameTooLong.
  const std::string longest(255, 'n');
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {"a*b", kErrorInvalid},
      {"a?b", kErrorInvalid},
      {"a<b", kErrorInvalid},
      {"a>b", kErrorInvalid},
      {"a|b", kErrorInvalid},
      {"a\"b", kErrorInvalid},
      {"a:b", kErrorInvalid},
      {"a\\b", kErrorInvalid},
      {"tab\there", kErrorInvalid},
      {"end\x1F", kErrorInvalid},
      {"...", kErrorInvalid},
      {". .", kErrorInvalid},
      {" ", kErrorInvalid},
      {".../inner", kErrorInvalid},
      {longest + "n", kErrorNameTooLong},
      {longest + "n.", kErrorNameTooLong},
  };
  // Each bad name is tried as a new file, as a rename target and as a name to remove, and all
  // three must give the same error; the final listing shows none of them made anything.
  for (const auto& c : cases) {
    const std::string path = "ms0:/PSP/" + c.name;
    EXPECT_EQ(Create(path, "x"), c.error) << path;
    EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", path.c_str()), c.error) << path;
    EXPECT_EQ(sceIoRemove(path.c_str()), c.error) << path;
  }
  EXPECT_EQ(Listing("PSP"), "GAME");
  // The limit counts the name FAT keeps.
  EXPECT_EQ(Create("ms0:/PSP/" + longest + ". . .", "x"), 0);
  // The name made is the 255 n's alone: ". . ." was dropped before the limit was checked, while
  // the 256-byte name above is refused even with a trailing period.
  EXPECT_EQ(Listing("PSP"), "GAME " + longest);
}

TEST_F(StickNamesTest, RenamingOntoATrailingPeriodOfTheSameNameIsACaseChange) {
  folder.Write("stick/seplugins/tolvaric/tolvaric.tmp", "tmp");
  // TOLVARIC.INI. loses its period and then matches the existing tolvaric.ini without regard to
  // case, so the rename is refused with kErrorExists.
  EXPECT_EQ(
      sceIoRename("ms0:/seplugins/tolvaric/tolvaric.tmp", "ms0:/seplugins/tolvaric/TOLVARIC.INI."),
      kErrorExists);
  // Removing through a trailing-space variant frees the name for the rename that follows.
  EXPECT_EQ(sceIoRemove("ms0:/seplugins/tolvaric/tolvaric.ini "), 0);
  // Both names carry a trailing period; the file ends up as plain tolvaric.ini.
  EXPECT_EQ(
      sceIoRename("ms0:/seplugins/tolvaric/tolvaric.tmp.", "ms0:/seplugins/tolvaric/tolvaric.ini."),
      0);
  EXPECT_EQ(Listing("seplugins/tolvaric"), "tolvaric.ini");
  // GAME and "game ." name the same entry, so the rename is allowed as a change of case and the
  // folder becomes "game".
  EXPECT_EQ(sceIoRename("ms0:/PSP/GAME", "ms0:/PSP/game ."), 0);
  EXPECT_EQ(Listing("PSP"), "game");
}

TEST_F(StickNamesTest, ChangesMadeOutsideTheStickAreSeenAtOnce) {
  // Each step follows the last within the same tick of the host's clock, more often than not.
  EXPECT_EQ(Read("ms0:/PSP/GAME/late.txt"), "error " + std::to_string(kErrorNotFound));
  folder.Write("stick/PSP/GAME/late.txt", "late");
  EXPECT_EQ(Read("ms0:/psp/game/LATE.TXT"), "late");
  // A host-side rename must make the old name vanish and the new one appear to the guest.
  std::filesystem::rename(folder / "stick/PSP/GAME/late.txt", folder / "stick/PSP/GAME/later.txt");
  EXPECT_EQ(Read("ms0:/psp/game/LATE.TXT"), "error " + std::to_string(kErrorNotFound));
  EXPECT_EQ(Read("ms0:/psp/game/LATER.TXT"), "late");
  std::filesystem::remove(folder / "stick/PSP/GAME/later.txt");
  EXPECT_EQ(Read("ms0:/psp/game/LATER.TXT"), "error " + std::to_string(kErrorNotFound));
  // The whole folder swapped for another of the same name.
  std::filesystem::rename(folder / "stick/PSP/GAME", folder / "stick/PSP/OLD");
  // GAME is now a new folder in the old one's place; the lookup must reach its EBOOT.PBP, not the
  // one moved to OLD.
  folder.Write("stick/PSP/GAME/EBOOT.PBP", "other game");
  EXPECT_EQ(Read("ms0:/psp/game/eboot.pbp"), "other game");
}

// Byte order puts "SAVE.DAT" before "Save.dat" before "save.dat". A path that matches none of them
// exactly, like sAVE.DAT, resolves to SAVE.DAT; once that file is removed, the same path resolves
// to Save.dat.
TEST_F(StickNamesTest, AmongCaseVariantsTheExactNameWinsThenTheFirstInNameOrder) {
  // Made in an order unlike name order; the host lists them in an order of its own.
  for (const char* name : {"save.dat", "SAVE.DAT", "Save.dat"}) {
    folder.Write(std::string("stick/PSP/SAVE/") + name, name);
  }
  const struct {
    const char* path;
    const char* found;
  } cases[] = {
      {"ms0:/PSP/SAVE/save.dat", "save.dat"},  {"ms0:/PSP/SAVE/Save.dat", "Save.dat"},
      {"ms0:/PSP/SAVE/SAVE.DAT", "SAVE.DAT"},  {"ms0:/PSP/SAVE/sAVE.DAT", "SAVE.DAT"},
      {"ms0:/PSP/SAVE/save.dat.", "save.dat"},
  };
  for (int pass = 0; pass < 2; ++pass) {  // a fresh index, then a held one
    for (const auto& c : cases) EXPECT_EQ(Read(c.path), c.found) << c.path << " pass " << pass;
  }
  std::filesystem::remove(folder / "stick/PSP/SAVE/SAVE.DAT");
  EXPECT_EQ(Read("ms0:/PSP/SAVE/sAVE.DAT"), "Save.dat");
}

// The first miss reads the root (seplugins and PSP), PSP (GAME and BIG) and BIG (300 files), which
// is 304 entries at kEntry each plus the path's own work; repeats cost path work alone. Creating
// "new" adds only path work and the 3 bytes written, while the next read of it pays for reading
// BIG's 301 entries again plus 3 bytes read.
TEST_F(StickNamesTest, TheWorkOfALookupIsTheFolderReadOnceUntilItChanges) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) folder.Write("stick/PSP/BIG/file" + std::to_string(i), "");
  const auto entries = [this](const std::string& relative) {
    const auto listing = std::filesystem::directory_iterator(folder / ("stick/" + relative));
    return static_cast<std::uint64_t>(std::distance(begin(listing), end(listing)));
  };
  // Takes and discards the work done in setup, so the next count covers only the lookup below.
  stick().TakeWorkDone();
  const char* missing = "ms0:/PSP/BIG/missing";
  EXPECT_EQ(sceIoOpen(missing, kIoReadOnly, 0), kErrorNotFound);
  // Every name here is short: FAT holds it in two slots.
  constexpr std::uint64_t kEntry = host::NameIndex::EntryWork(13);
  EXPECT_EQ(stick().TakeWorkDone(),
            (entries("") + entries("PSP") + kFiles) * kEntry + PathWork(missing, 3));
  for (int i = 0; i < 1000; ++i) sceIoOpen(missing, kIoReadOnly, 0);
  EXPECT_EQ(stick().TakeWorkDone(), 1000 * PathWork(missing, 3)) << "the folders are held";
  const char* made = "ms0:/PSP/BIG/new";
  EXPECT_EQ(Create(made, "abc"), 0);
  EXPECT_EQ(stick().TakeWorkDone(), PathWork(made, 3) + 3u) << "the bytes written";
  EXPECT_EQ(Read(made), "abc");
  EXPECT_EQ(stick().TakeWorkDone(), (kFiles + 1) * kEntry + PathWork(made, 3) + 3u)
      << "the changed folder read again, 3 bytes";
}

// The folder is stamped a day ahead. 100 misses must read it once, and adding b must still be
// seen, so the lookup for "B" finds "b".
TEST(NameIndexTest, AFolderStampedInTheFutureIsReadOnceNotAtEveryLookup) {
  TempFolder folder;
  folder.Write("big/a", "");
  // A stick written by a device whose clock ran ahead: no change to come can share its stamp.
  const timespec future[2] = {{std::time(nullptr) + 86400, 0}, {std::time(nullptr) + 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "big").c_str(), future, 0), 0);
  host::NameIndex index;
  // O_PATH with O_DIRECTORY gives a handle to the folder itself, which NameIndex::Find takes in
  // place of a path.
  const host::HostFd big(::open((folder / "big").c_str(), O_PATH | O_DIRECTORY));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(index.Find(big.get(), "missing"), std::nullopt);
  EXPECT_EQ(index.FoldersRead(), 1u);
  // A change now still shows: it stamps the folder with the present.
  folder.Write("big/b", "");
  EXPECT_EQ(index.Find(big.get(), "B"), "b");
}

// There are kMaxFolders + 1 folders, each holding one file. After f1 through the last are looked
// up, f0 is the least recently used, so looking it up again rereads its single entry; the root and
// MANY are used by every lookup, so nothing else is added.
TEST_F(StickNamesTest, TheIndexHoldsABoundedNumberOfFolders) {
  const int folders = static_cast<int>(host::NameIndex::kMaxFolders) + 1;
  for (int i = 0; i < folders; ++i) folder.Write("stick/MANY/f" + std::to_string(i) + "/x", "");
  const auto path = [](int i) { return "ms0:/MANY/f" + std::to_string(i) + "/missing"; };
  const auto lookUp = [&path](int i) { sceIoOpen(path(i).c_str(), kIoReadOnly, 0); };
  lookUp(0);
  // Discards the cost of f0's first read, so the next count is that of a held lookup.
  stick().TakeWorkDone();
  lookUp(0);
  EXPECT_EQ(stick().TakeWorkDone(), PathWork(path(0), 3));
  for (int i = 1; i < folders; ++i) lookUp(i);
  stick().TakeWorkDone();
  lookUp(0);
  EXPECT_EQ(stick().TakeWorkDone(), host::NameIndex::EntryWork(1) + PathWork(path(0), 3))
      << "the least recently used folder was let go";
}

}  // namespace
