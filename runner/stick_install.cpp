/*
 * Installs console modules on a stick folder in two phases. Install first checks everything: the
 * stick folder, each module's bytes, name and target, the settings folder when kSettingsModule is
 * among the modules, and each mode's updated plug-in list text, held in memory. Only after every
 * check passes does Write copy the modules, make the settings folder and write the changed lists.
 * The lists default to game and vsh, and InstallOnStick reports any failure on err with its
 * status.
 */
#include "stick_install.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <variant>

#include "common/file_bytes.h"
#include "loader/module_kind.h"
#include "module_files.h"
#include "plugin_host.h"
#include "plugin_list.h"
#include "quoted_text.h"
#include "run_failure.h"
#include "stick_boot.h"
#include "stick_paths.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// The folder tolvaric keeps its settings in; it never makes it itself.
constexpr const char* kSettingsFolder = "seplugins/tolvaric";
// Compared against the lower-cased module name, so any letter case of that name brings in the
// settings folder.
constexpr const char* kSettingsModule = "tolvaric.prx";

// One module to copy: where it was read from, the file name it keeps on the stick, its bytes read
// up front, and the stick path it goes to.
struct ModuleCopy {
  std::string source;
  std::string name;
  std::vector<std::uint8_t> bytes;
  fs::path target;
};

// One plug-in list after the edits, held in memory until Write; `changed` marks whether it must be
// written, and `notes` holds one report line per module.
struct ListUpdate {
  fs::path path;
  std::string text;
  std::vector<std::string> notes;
  bool changed = false;
};

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Maps a stick-relative path into the folder, turning StickFile's message into a bad-input
// Failure.
std::variant<fs::path, Failure> OnStick(const fs::path& stick, const std::string& relative) {
  auto found = StickFile(stick, relative);
  if (auto* message = std::get_if<std::string>(&found)) return Failure{kExitBadInput, *message};
  return std::get<fs::path>(found);
}

// Something other than a regular file at `path` is never replaced.
std::optional<Failure> NotAFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  // Missing paths pass; a link is judged by itself, not its target, so even a link to a file is
  // refused.
  if (!fs::exists(status) || fs::is_regular_file(status)) return std::nullopt;
  return Failure{kExitBadInput,
                 path.string() + ": is not a regular file, and only a file is replaced"};
}

std::variant<std::vector<ModuleCopy>, Failure> ReadModules(const fs::path& stick,
                                                           const std::vector<std::string>& given) {
  // No --plugin means every default module; the source is resolved with FindModuleFile, but the
  // stick name comes from the file name as given.
  const std::vector<std::string> files = given.empty() ? DefaultModules() : given;
  if (files.empty()) {
    return Failure{kExitModuleFailed, "no plug-ins in " + DefaultModuleFolder().string()};
  }
  std::vector<ModuleCopy> modules;
  std::set<std::string> names;
  for (const std::string& file : files) {
    ModuleCopy module{FindModuleFile(file), fs::path(file).filename().string(), {}, {}};
    auto read = host::ReadFileBytes(module.source);
    if (auto* message = std::get_if<std::string>(&read)) {
      return Failure{kExitBadInput, module.source + ": " + *message};
    }
    module.bytes = std::move(std::get<std::vector<std::uint8_t>>(read));
    // Whole bytes are read here, so each module is checked as a console module before anything is
    // written.
    if (host::DetectModuleKind(module.bytes) != host::ModuleKind::kConsole) {
      return Failure{kExitBadInput, module.source +
                                        ": not a console module (.prx); only those run on the "
                                        "console"};
    }
    if (module.name.find_first_of(" \t\r\n") != std::string::npos) {
      return Failure{kExitBadInput, Quoted(module.name) +
                                        ": a list line ends its path at a space, so a module "
                                        "name may hold none"};
    }
    // Duplicates are found regardless of case: A.prx and a.prx clash.
    if (!names.insert(LowerCase(module.name)).second) {
      return Failure{kExitBadInput, "two modules named " + Quoted(module.name) +
                                        ": a stick's folder holds only one"};
    }
    auto target = OnStick(stick, "seplugins/" + module.name);
    if (auto* failure = std::get_if<Failure>(&target)) return *failure;
    module.target = std::get<fs::path>(target);
    // Each target is checked before any copy, so one unusable path stops the whole install.
    if (auto failure = NotAFile(module.target)) return *failure;
    modules.push_back(std::move(module));
  }
  return modules;
}

std::variant<ListUpdate, Failure> UpdateList(const fs::path& stick, const std::string& mode,
                                             const std::vector<ModuleCopy>& modules) {
  auto found = OnStick(stick, PluginListName(mode));
  if (auto* failure = std::get_if<Failure>(&found)) return *failure;
  ListUpdate update{std::get<fs::path>(found), {}, {}, false};
  if (auto failure = NotAFile(update.path)) return *failure;
  std::error_code error;
  // A missing list starts from empty text and is always written.
  if (fs::exists(update.path, error)) {
    auto read = host::ReadFileBytes(update.path.string());
    if (auto* message = std::get_if<std::string>(&read)) {
      return Failure{kExitBadInput, update.path.string() + ": " + *message};
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
    update.text.assign(bytes.begin(), bytes.end());
  } else {
    update.changed = true;
  }
  for (const ModuleCopy& module : modules) {
    // List lines name the module under ms0:/seplugins/ with the same file name it is copied under.
    const std::string line = "ms0:/seplugins/" + module.name;
    const ListChange change = EnableInPluginList(update.text, line);
    // Only a list that gains or re-enables a line is rewritten; one where every module was already
    // enabled stays as it was, unless it did not exist.
    update.changed |= change != ListChange::kAlreadyEnabled;
    const char* what = change == ListChange::kAdded     ? "added "
                       : change == ListChange::kEnabled ? "enabled "
                                                        : "already enabled ";
    update.notes.push_back(update.path.string() + ": " + what + line);
  }
  return update;
}

// Writes what was checked: the modules, the settings folder, the lists.
std::optional<Failure> Write(const std::vector<ModuleCopy>& modules, const fs::path& settings,
                             const std::vector<ListUpdate>& lists, std::ostream& out) {
  std::error_code error;
  for (const ModuleCopy& module : modules) {
    // Its error is not checked on its own: if the folder is still missing, the write below fails
    // and reports it.
    fs::create_directories(module.target.parent_path(), error);
    const std::string reason = WriteWholeFile(
        module.target.string(),
        std::string_view(reinterpret_cast<const char*>(module.bytes.data()), module.bytes.size()));
    if (!reason.empty()) {
      return Failure{kExitWriteFailed, module.target.string() + ": cannot write: " + reason};
    }
    out << "copied " << module.source << " to " << module.target.string() << "\n";
  }
  if (!settings.empty()) {
    // create_directories returns true only when it made a folder, which picks "made" over "already
    // there"; is_directory then confirms the result either way.
    const bool made = fs::create_directories(settings, error);
    if (!fs::is_directory(settings, error)) {
      return Failure{kExitWriteFailed, settings.string() + ": cannot make the folder"};
    }
    out << settings.string() << (made ? ": made" : ": already there")
        << ", where tolvaric keeps its settings\n";
  }
  for (const ListUpdate& list : lists) {
    // Unchanged lists are not rewritten, but their notes are still printed.
    if (list.changed) {
      if (const std::string reason = WriteWholeFile(list.path.string(), list.text);
          !reason.empty()) {
        return Failure{kExitWriteFailed, list.path.string() + ": cannot write: " + reason};
      }
    }
    for (const std::string& note : list.notes) out << note << "\n";
  }
  return std::nullopt;
}

std::optional<Failure> Install(const fs::path& stick, const std::vector<std::string>& given,
                               const std::vector<std::string>& modes, std::ostream& out) {
  std::error_code error;
  if (!fs::is_directory(stick, error)) {
    const bool exists = fs::exists(stick, error);
    return Failure{kExitBadInput, stick.string() + (exists ? ": is not a folder"
                                                           : ": the stick folder does not exist")};
  }
  auto read = ReadModules(stick, given);
  if (auto* failure = std::get_if<Failure>(&read)) return *failure;
  const auto& modules = std::get<std::vector<ModuleCopy>>(read);
  fs::path settings;
  const bool hasSettingsModule = std::any_of(modules.begin(), modules.end(), [](const auto& m) {
    return LowerCase(m.name) == kSettingsModule;
  });
  if (hasSettingsModule) {
    auto found = OnStick(stick, kSettingsFolder);
    if (auto* failure = std::get_if<Failure>(&found)) return *failure;
    settings = std::get<fs::path>(found);
    // A missing settings folder is fine, as Write makes it; only something else in its place
    // fails.
    if (fs::exists(settings, error) && !fs::is_directory(settings, error)) {
      return Failure{kExitBadInput, settings.string() +
                                        ": is not a folder, and tolvaric keeps "
                                        "its settings in a folder there"};
    }
  }
  std::vector<ListUpdate> lists;
  std::set<std::string> done;
  // Repeated modes are handled once; with no modes given, both the game and vsh lists are updated.
  for (const std::string& mode : modes.empty() ? std::vector<std::string>{"game", "vsh"} : modes) {
    if (!done.insert(mode).second) continue;
    auto update = UpdateList(stick, mode, modules);
    if (auto* failure = std::get_if<Failure>(&update)) return *failure;
    lists.push_back(std::move(std::get<ListUpdate>(update)));
  }
  // settings stays empty unless kSettingsModule is among the modules, which tells Write to skip
  // the folder.
  return Write(modules, settings, lists, out);
}

}  // namespace

int InstallOnStick(const std::string& stick, const std::vector<std::string>& modules,
                   const std::vector<std::string>& modes, std::ostream& out, std::ostream& err) {
  // An empty name is caught here with its own message, before Install's folder check.
  if (stick.empty()) {
    err << "plugin-host: --install-on needs the name of a folder\n";
    return kExitBadInput;
  }
  if (auto failure = Install(stick, modules, modes, out)) {
    // Failure messages are escaped and limited, as they can hold names taken from files and the
    // command line.
    err << "plugin-host: " << Escaped(failure->message, kLongestMessage) << "\n";
    return failure->status;
  }
  return kExitRan;
}
