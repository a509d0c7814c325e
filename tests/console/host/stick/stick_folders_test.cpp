// The stick's folder services: made and removed within the stick only, listed as FAT shows them,
// asked about, changed to, and their descriptors bounded and gone with their module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/errors.h"
#include "console/io.h"
#include "support/heap_in_use.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

class StickFoldersTest : public ::testing::Test {
 protected:
  // The stick's root is the stick folder inside the temporary folder; outside/keep.txt sits beside
  // it so tests can check that nothing leaves the root.
  StickFoldersTest() {
    folder.Write("stick/PSP/GAME/EBOOT.PBP", "game");
    folder.Write("stick/PSP/b.txt", "12345");
    folder.Write("outside/keep.txt", "secret");
    scope = std::make_unique<GuestScope>(folder / "stick");
  }

  // Every entry of the folder, as "name:size" for files and "name/" for folders, or the error.
  std::vector<std::string> List(const char* path) {
    const SceUID fd = sceIoDopen(path);
    // A failed open returns the error as the only entry, so a comparison with the expected names
    // shows it.
    if (fd < 0) return {"error " + std::to_string(fd)};
    std::vector<std::string> names;
    SceIoDirent entry{};
    // Dread returns 1 for each entry shown and 0 at the end.
    while (sceIoDread(fd, &entry) == 1) {
      const bool isFolder = (entry.stat.mode & kIoModeFolder) != 0;
      names.push_back(std::string(entry.name) +
                      (isFolder ? "/" : ":" + std::to_string(entry.stat.size)));
    }
    EXPECT_EQ(sceIoDread(fd, &entry), 0) << "the end stays the end";
    EXPECT_EQ(sceIoDclose(fd), 0);
    return names;
  }

  TempFolder folder;
  std::unique_ptr<GuestScope> scope;
};

TEST_F(StickFoldersTest, FoldersListInNameOrderWithDotsOutsideTheRoot) {
  // FAT cannot name an entry that ends in a dot, and the link leads out of the root; the listing
  // shows neither.
  folder.Write("stick/PSP/trailing.", "unreachable");
  std::filesystem::create_symlink(folder / "outside", folder / "stick/PSP/link");
  EXPECT_EQ(List("ms0:/PSP"), (std::vector<std::string>{"./", "../", "GAME/", "b.txt:5"}))
      << "no entry FAT cannot name, no link";
  // The root lists no . or .. entries.
  EXPECT_EQ(List("ms0:/"), (std::vector<std::string>{"PSP/"}));
  SceIoStat status{};
  // Names match without regard to case: psp/B.TXT finds PSP/b.txt.
  ASSERT_EQ(sceIoGetstat("ms0:/psp/B.TXT", &status), 0);
  EXPECT_EQ(status.mode, kIoModeFile | 0777);
  EXPECT_EQ(status.attributes, kIoAttributeFile | 0x7u);
  EXPECT_EQ(status.size, 5);
  EXPECT_GE(status.modified.year, 2020);
  EXPECT_EQ(status.modified.second % 2, 0) << "FAT's two-second step";
  ASSERT_EQ(sceIoGetstat("ms0:/PSP/GAME", &status), 0);
  EXPECT_EQ(status.mode, kIoModeFolder | 0777);
}

TEST_F(StickFoldersTest, AListingGoesOnAfterTheLastNameItShowedWhateverChangedSince) {
  for (const char* name : {"b", "d", "f"}) folder.Write(std::string("stick/L/") + name, "");
  const SceUID fd = sceIoDopen("ms0:/L");
  SceIoDirent entry{};
  std::vector<std::string> shown;
  // Three reads show ., .. and b, leaving the listing after b.
  for (int i = 0; i < 3 && sceIoDread(fd, &entry) == 1; ++i) shown.push_back(entry.name);
  // Made before and after the last name shown, and one not shown yet removed.
  for (const char* made : {"ms0:/L/a", "ms0:/L/c"}) {
    sceIoClose(sceIoOpen(made, kIoWriteOnly | kIoCreate, 0777));
  }
  EXPECT_EQ(sceIoRemove("ms0:/L/d"), 0);
  while (sceIoDread(fd, &entry) == 1) shown.push_back(entry.name);
  // a sorts before b, which was already shown, so a never appears; c follows b and does; d was
  // removed before its turn.
  EXPECT_EQ(shown, (std::vector<std::string>{".", "..", "b", "c", "f"}));
  EXPECT_EQ(sceIoDclose(fd), 0);
}

TEST_F(StickFoldersTest, OpenListingsShareOneCopyOfTheFoldersNames) {
  constexpr int kNames = 2000;
  const std::string stem(196, 'n');
  // 2000 names of 196 n's plus a four-digit number, 200 bytes each, 400'000 bytes in all.
  for (int i = 0; i < kNames; ++i) folder.Write("stick/BIG/" + stem + std::to_string(1000 + i), "");
  const std::size_t namesBytes = kNames * (stem.size() + 4);
  const std::size_t before = HeapInUse();
  SceIoDirent entry{};
  // Every descriptor the limit allows is opened and moved to its first real name after . and ..,
  // and none is closed.
  for (std::size_t listing = 0; listing < host::Stick::kMaxOpenFiles; ++listing) {
    const SceUID fd = sceIoDopen("ms0:/BIG");
    ASSERT_GE(fd, 0);
    for (int shown = 0; shown < 3; ++shown) ASSERT_EQ(sceIoDread(fd, &entry), 1);
  }
  EXPECT_EQ(entry.name, stem + "1000");
  // Growth stays under twice one copy of the names although every open listing stands at its first
  // name.
  EXPECT_LT(HeapInUse() - before, 2 * namesBytes) << "every listing at its first name";
}

TEST_F(StickFoldersTest, BadPathsFailWithTheConsolesErrorsAndTouchNothingOutside) {
  SceIoStat status{};
  // Each service is called as the list is built, in order, and the results are checked afterwards.
  const struct {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"mkdir a taken name", sceIoMkdir("ms0:/PSP/game", 0777), kErrorExists},
      {"mkdir without its parent", sceIoMkdir("ms0:/none/new", 0777), kErrorNotFound},
      {"mkdir through ..", sceIoMkdir("ms0:/PSP/../../outside/new", 0777), kErrorInvalid},
      {"mkdir a refused name", sceIoMkdir("ms0:/a?b", 0777), kErrorInvalid},
      {"mkdir a long name", sceIoMkdir(("ms0:/" + std::string(256, 'x')).c_str(), 0777),
       kErrorNameTooLong},
      {"mkdir another device", sceIoMkdir("host0:/x", 0777), kErrorNoDevice},
      {"rmdir a folder with entries", sceIoRmdir("ms0:/PSP"), kErrorExists},
      {"rmdir a file", sceIoRmdir("ms0:/PSP/b.txt"), kErrorNotDirectory},
      {"rmdir a missing folder", sceIoRmdir("ms0:/none"), kErrorNotFound},
      {"rmdir the root", sceIoRmdir("ms0:/"), kErrorAccess},
      {"dopen a file", sceIoDopen("ms0:/PSP/b.txt"), kErrorNotDirectory},
      {"dopen a missing folder", sceIoDopen("ms0:/none"), kErrorNotFound},
      {"dopen through ..", sceIoDopen("ms0:/.."), kErrorInvalid},
      {"dread a file's descriptor",
       sceIoDread(sceIoOpen("ms0:/PSP/b.txt", kIoReadOnly, 0), nullptr), kErrorIllegalAddress},
      {"dclose an unknown descriptor", sceIoDclose(999), kErrorBadDescriptor},
      {"getstat a missing entry", sceIoGetstat("ms0:/none", &status), kErrorNotFound},
      {"getstat without a record", sceIoGetstat("ms0:/PSP", nullptr), kErrorIllegalAddress},
      {"chdir a file", sceIoChdir("ms0:/PSP/b.txt"), kErrorNotDirectory},
      {"chdir a missing folder", sceIoChdir("ms0:/none"), kErrorNotFound},
      {"a relative path before any chdir", sceIoMkdir("rel", 0777), kErrorNoDevice},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  // The .. case must not have made a folder outside the stick, and the refused rmdir left the game
  // file in place.
  EXPECT_FALSE(folder.Exists("outside/new"));
  EXPECT_TRUE(folder.Exists("stick/PSP/GAME/EBOOT.PBP"));
  SceIoDirent entry{};
  const SceUID file = sceIoOpen("ms0:/PSP/b.txt", kIoReadOnly, 0);
  // With a real entry record the file descriptor is refused as bad; the earlier case passed null
  // and got the address error instead.
  EXPECT_EQ(sceIoDread(file, &entry), kErrorBadDescriptor) << "a file is no folder";
}

TEST_F(StickFoldersTest, MadeFoldersTakeTheirNameAndRelativePathsFollowChdir) {
  // The trailing dot and space are dropped, so the folder is made as Saves.
  EXPECT_EQ(sceIoMkdir("ms0:/PSP/Saves. ", 0777), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "stick/PSP/Saves"));
  // Matched without regard to case, and it sets the folder that relative paths start from.
  EXPECT_EQ(sceIoChdir("ms0:/psp/saves"), 0);
  EXPECT_EQ(sceIoMkdir("slot", 0777), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "stick/PSP/Saves/slot"));
  EXPECT_EQ(sceIoChdir("slot"), 0);
  EXPECT_EQ(sceIoRmdir("../slot"), kErrorInvalid) << ".. stays refused";
  EXPECT_EQ(sceIoChdir("ms0:/PSP/Saves"), 0);
  EXPECT_EQ(sceIoRmdir("slot"), 0);
  EXPECT_EQ(sceIoRmdir("ms0:/PSP/Saves"), 0);
  EXPECT_FALSE(folder.Exists("stick/PSP/Saves"));
}

TEST_F(StickFoldersTest, FolderDescriptorsShareTheFilesLimitAndGoWithTheirModule) {
  std::vector<SceUID> open;
  // Opens listings until the service refuses; the count opened must equal the stick's limit.
  for (;;) {
    const SceUID fd = sceIoDopen("ms0:/PSP");
    if (fd < 0) {
      EXPECT_EQ(fd, kErrorTooManyFiles);
      break;
    }
    open.push_back(fd);
  }
  EXPECT_EQ(open.size(), host::Stick::kMaxOpenFiles);
  // A file open meets the same limit, so files and folders share one count.
  EXPECT_EQ(sceIoOpen("ms0:/PSP/b.txt", kIoReadOnly, 0), kErrorTooManyFiles);
  EXPECT_EQ(sceIoChdir("ms0:/PSP"), 0);
  // Closing the module's files frees every descriptor and drops the current folder set just
  // before.
  scope->machine.stick().CloseFilesOf(&scope->module);
  SceIoDirent entry{};
  EXPECT_EQ(sceIoDread(open.front(), &entry), kErrorBadDescriptor);
  // Room is free again, so a new listing opens.
  EXPECT_GE(sceIoDopen("ms0:/PSP"), 0);
  EXPECT_EQ(sceIoMkdir("rel", 0777), kErrorNoDevice) << "its current folder went with it";
}

}  // namespace
