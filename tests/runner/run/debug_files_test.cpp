// Which debug file gdb is named for a console module: a regular file on the author's side, or
// none.
#include "run/debug_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A regular file in debug/ beside, or right beside, a module named with --plugin off the stick
// counts, as does one in the author folder for a stick module. Links, pipes and folders never
// count, and neither do stick modules beside their debug folder or unnamed modules.
TEST(DebugFilesTest, OnlyARegularFileOffTheStickIsNamed) {
  enum class Kind { kFile, kLink, kPipe, kFolder };
  const struct {
    const char* name;
    const char* module;  // its path in the folder
    bool author;         // named with --plugin
    const char* debug;   // the candidate made, in the folder
    Kind kind;
    // Whether For should return the candidate's canonical path rather than an empty string.
    bool named;
  } cases[] = {
      {"in debug/ beside an author's module", "build/m.prx", true, "build/debug/m.elf", Kind::kFile,
       true},
      {"right beside an author's module", "build/m.prx", true, "build/m.elf", Kind::kFile, true},
      {"a link beside an author's module", "build/m.prx", true, "build/debug/m.elf", Kind::kLink,
       false},
      {"a pipe beside an author's module", "build/m.prx", true, "build/debug/m.elf", Kind::kPipe,
       false},
      {"a folder beside an author's module", "build/m.prx", true, "build/debug/m.elf",
       Kind::kFolder, false},
      {"beside an author's module on the stick", "stick/seplugins/m.prx", true,
       "stick/seplugins/debug/m.elf", Kind::kFile, false},
      {"beside a module booted from elsewhere", "build/m.prx", false, "build/debug/m.elf",
       Kind::kFile, false},
      {"in the debug folder", "stick/seplugins/m.prx", false, "author/m.elf", Kind::kFile, true},
      {"a link in the debug folder", "stick/seplugins/m.prx", false, "author/m.elf", Kind::kLink,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, so no earlier case's candidate can be found.
    const TempFolder folder;
    // The link target is a real regular file, so a link is refused as a link and not as a dangling
    // entry.
    folder.Write("elsewhere.elf", "an author's file");
    folder.MakeFolder("build/debug");
    folder.MakeFolder("stick/seplugins/debug");
    folder.MakeFolder("author");
    const fs::path debug = folder / c.debug;
    switch (c.kind) {
      case Kind::kFile:
        folder.Write(c.debug, "ELF");
        break;
      case Kind::kLink:
        fs::create_symlink(folder / "elsewhere.elf", debug);
        break;
      case Kind::kPipe:
        ASSERT_EQ(mkfifo(debug.c_str(), 0600), 0);
        break;
      case Kind::kFolder:
        fs::create_directory(debug);
        break;
    }
    const std::string module = (folder / c.module).string();
    // The stick root, the author's debug folder, and the modules given with --plugin; the list is
    // empty for a module booted from elsewhere.
    const DebugFiles files(
        folder / "stick", folder / "author",
        c.author ? std::vector<std::string>{module} : std::vector<std::string>());
    // canonical resolves any links in the temporary folder's own path, matching how the expected
    // name is compared.
    EXPECT_EQ(files.For(module), c.named ? fs::canonical(debug).string() : "");
  }
}

}  // namespace
