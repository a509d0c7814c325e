/*
 * Builds a demo stick folder and lists a stick's folders. CreateDemoStick leaves any existing
 * folder as it is; otherwise it makes each folder in the tables below, plus the settings folder,
 * and writes the sample text files. ListStickFolders walks two levels down and returns the
 * relative names, sorted and space-joined.
 */
#include "stick_setup/demo_stick.h"

#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Paths are relative to the stick folder; create_directories also makes shared parents such as PSP
// and MP_ROOT.
constexpr const char* kVisibleFolders[] = {
    "PSP/PHOTO",        "PICTURE",          "PSP/MUSIC",   "MUSIC",       "VIDEO",
    "MP_ROOT/100MNV01", "MP_ROOT/100ANV01", "ISO",         "PSP/GAME",    "PSP/GAME150",
    "PSP/GAME271",      "PSP/GAME302",      "PSP/GAME303", "PSP/GAME310", "PSP/GAME330",
    "PSP/GAME340",      "PSP/GAME351",      "PSP/GAME352",
};

struct SampleFile {
  const char* path;
  const char* text;
};

constexpr SampleFile kSampleFiles[] = {
    {"PICTURE/holiday.txt", "A picture would be here.\n"},
    {"MUSIC/track01.txt", "A song would be here.\n"},
    {"VIDEO/clip.txt", "A video would be here.\n"},
    {"ISO/game.txt", "A disc image would be here.\n"},
    {"PSP/GAME/homebrew/readme.txt", "A homebrew game would be here.\n"},
};

}  // namespace

std::string CreateDemoStick(const fs::path& folder) {
  std::error_code error;
  // An existing folder counts as success whatever it holds; only an existing non-folder is an
  // error.
  if (fs::exists(folder, error)) {
    return fs::is_directory(folder, error) ? "" : folder.string() + " exists and is not a folder";
  }
  for (const char* name : kVisibleFolders) fs::create_directories(folder / name, error);
  fs::create_directories(folder / "seplugins/tolvaric", error);
  for (const SampleFile& sample : kSampleFiles) {
    fs::create_directories((folder / sample.path).parent_path(), error);
    std::ofstream(folder / sample.path) << sample.text;
  }
  // The settings folder is looked at again on disk, so the result does not rest on the error code
  // alone.
  if (error || !fs::is_directory(folder / "seplugins/tolvaric")) {
    return "cannot create the demo stick " + folder.string();
  }
  return {};
}

std::string ListStickFolders(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Depth 0 is the top level and 1 the level below. A depth-2 entry is skipped and not entered,
    // so "PSP" and "PSP/GAME" appear but nothing deeper does.
    if (it.depth() > 1) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(error) && !it->is_symlink(error)) {
      names.insert(fs::relative(it->path(), folder, error).generic_string());
    }
  }
  std::string list;
  // The set keeps names sorted and unique, so {"ISO","MUSIC"} joins to "ISO MUSIC" with no leading
  // space.
  for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
  return list;
}
