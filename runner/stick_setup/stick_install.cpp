/*
 * Copies console modules onto a stick folder and enables them in its plug-in lists, all or
 * nothing. Install first checks and reads everything without writing: the module files, what each
 * replaced file holds, the settings folder and each list's new text. Only then does Write make
 * folders and write files through an InstallJournal. On the first failed write, the journal's Undo
 * takes back what was written. Lines describing the changes are printed only once every write has
 * succeeded.
 */
#include "stick_setup/stick_install.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <variant>

#include "command/quoted_text.h"
#include "common/file_bytes.h"
#include "loader/module_kind.h"
#include "run/module_files.h"
#include "run/plugin_host.h"
#include "run/run_failure.h"
#include "stick_setup/install_checks.h"
#include "stick_setup/install_journal.h"
#include "stick_setup/plugin_list.h"
#include "stick_setup/stick_boot.h"
#include "stick_setup/stick_paths.h"

namespace fs = std::filesystem;

namespace {

// The folder tolvaric keeps its settings in; it never makes it itself.
constexpr const char* kSettingsFolder = "seplugins/tolvaric";
// Compared with lowercased module names, so a module named TOLVARIC.PRX also brings in the
// settings folder.
constexpr const char* kSettingsModule = "tolvaric.prx";

// One module to install: where its bytes were read from, its file name, its bytes, its place under
// seplugins and what that place held.
struct ModuleCopy {
  std::string source;
  std::string name;
  std::vector<std::uint8_t> bytes;
  fs::path target;
  std::optional<std::string> before;  // the file it replaces, none when absent
};

// One list's new text, a note for each module, whether the list must be written, and the text it
// replaces.
struct ListUpdate {
  fs::path path;
  std::string text;
  std::vector<std::string> notes;
  bool changed = false;
  std::optional<std::string> before;
};

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Maps a stick-relative name to its host path and turns StickFile's message into a bad-input
// Failure.
std::variant<fs::path, Failure> OnStick(const fs::path& stick, const std::string& relative) {
  auto found = StickFile(stick, relative);
  if (auto* message = std::get_if<std::string>(&found)) return Failure{kExitBadInput, *message};
  return std::get<fs::path>(found);
}

// What a file to be replaced at `path` holds, none when absent: read before anything is written,
// so a failed installation can put it back.
std::variant<std::optional<std::string>, Failure> Before(const fs::path& stick,
                                                         const fs::path& path) {
  if (std::string problem = FileDestinationProblem(stick, path); !problem.empty()) {
    return Failure{kExitBadInput, problem};
  }
  std::error_code error;
  // An absent file is recorded as none, so Undo removes the new file rather than restoring one.
  if (!fs::exists(fs::symlink_status(path, error))) return std::optional<std::string>();
  auto read = host::ReadFileBytes(path.string());
  if (auto* message = std::get_if<std::string>(&read)) {
    return Failure{kExitBadInput, path.string() + ": " + *message};
  }
  const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
  return std::optional<std::string>(std::string(bytes.begin(), bytes.end()));
}

std::variant<std::vector<ModuleCopy>, Failure> ReadModules(const fs::path& stick,
                                                           const std::vector<std::string>& given) {
  // An empty module list means the default modules; if the default set is empty too, the install
  // fails with kExitModuleFailed.
  const std::vector<std::string> files = given.empty() ? DefaultModules() : given;
  if (files.empty()) {
    return Failure{kExitModuleFailed, "no plug-ins in " + DefaultModuleFolder().string()};
  }
  std::vector<ModuleCopy> modules;
  std::set<std::string> names;
  for (const std::string& file : files) {
    // The bytes come from wherever FindModuleFile finds them, but the name on the stick is the
    // given text's file name.
    ModuleCopy module{FindModuleFile(file), fs::path(file).filename().string(), {}, {}, {}};
    auto read = host::ReadFileBytes(module.source);
    if (auto* message = std::get_if<std::string>(&read)) {
      return Failure{kExitBadInput, module.source + ": " + *message};
    }
    module.bytes = std::move(std::get<std::vector<std::uint8_t>>(read));
    if (host::DetectModuleKind(module.bytes) != host::ModuleKind::kConsole) {
      return Failure{kExitBadInput, module.source +
                                        ": not a console module (.prx); only those run on the "
                                        "console"};
    }
    // ReadPluginList ends a path at a blank, so a name with a space would be read back as a
    // shorter path.
    if (module.name.find_first_of(" \t\r\n") != std::string::npos) {
      return Failure{kExitBadInput, Quoted(module.name) +
                                        ": a list line ends its path at a space, so a module "
                                        "name may hold none"};
    }
    // Names are compared lowercased because FAT names match in any case, so "A.prx" and "a.PRX"
    // would land on one file.
    if (!names.insert(LowerCase(module.name)).second) {
      return Failure{kExitBadInput, "two modules named " + Quoted(module.name) +
                                        ": a stick's folder holds only one"};
    }
    auto target = OnStick(stick, "seplugins/" + module.name);
    if (auto* failure = std::get_if<Failure>(&target)) return *failure;
    module.target = std::get<fs::path>(target);
    // Read now, before anything is written, so a failed install can put the old content back.
    auto before = Before(stick, module.target);
    if (auto* failure = std::get_if<Failure>(&before)) return *failure;
    module.before = std::get<std::optional<std::string>>(std::move(before));
    modules.push_back(std::move(module));
  }
  return modules;
}

std::variant<ListUpdate, Failure> UpdateList(const fs::path& stick, const std::string& mode,
                                             const std::vector<ModuleCopy>& modules) {
  auto found = OnStick(stick, PluginListName(mode));
  if (auto* failure = std::get_if<Failure>(&found)) return *failure;
  ListUpdate update{std::get<fs::path>(found), {}, {}, false, {}};
  auto before = Before(stick, update.path);
  if (auto* failure = std::get_if<Failure>(&before)) return *failure;
  update.before = std::get<std::optional<std::string>>(std::move(before));
  update.text = update.before.value_or("");
  // A missing list starts empty and is marked changed, so it gets made even if there were no
  // modules to add.
  update.changed = !update.before;
  for (const ModuleCopy& module : modules) {
    // Each module is listed under its ms0:/seplugins/ path; an existing line matches it in any
    // case.
    const std::string line = "ms0:/seplugins/" + module.name;
    const ListChange change = EnableInPluginList(update.text, line);
    // Only kAlreadyEnabled leaves a list as it was. A list where every module is already enabled
    // is not rewritten, but its notes are still printed.
    update.changed |= change != ListChange::kAlreadyEnabled;
    const char* what = change == ListChange::kAdded     ? "added "
                       : change == ListChange::kEnabled ? "enabled "
                                                        : "already enabled ";
    update.notes.push_back(update.path.string() + ": " + what + line);
  }
  return update;
}

// Writes what was checked: the modules, the settings folder, the lists. What it says it did goes
// to `done`, printed once everything is written.
std::optional<Failure> Write(const std::vector<ModuleCopy>& modules, const fs::path& settings,
                             const std::vector<ListUpdate>& lists, InstallJournal& journal,
                             std::vector<std::string>& done) {
  for (const ModuleCopy& module : modules) {
    // Parent folders are made through the journal, so Undo also removes any folder this install
    // made.
    std::string problem = journal.MakeFolders(module.target.parent_path());
    if (problem.empty()) {
      problem = journal.Write(
          module.target,
          std::string_view(reinterpret_cast<const char*>(module.bytes.data()), module.bytes.size()),
          module.before);
    }
    if (!problem.empty()) return Failure{kExitWriteFailed, problem};
    done.push_back("copied " + module.source + " to " + module.target.string());
  }
  if (!settings.empty()) {
    std::error_code error;
    // Checked before MakeFolders, so the note can say whether the folder already existed or was
    // made now.
    const bool there = fs::is_directory(settings, error);
    if (std::string problem = journal.MakeFolders(settings); !problem.empty()) {
      return Failure{kExitWriteFailed, problem};
    }
    done.push_back(settings.string() + (there ? ": already there" : ": made") +
                   ", where tolvaric keeps its settings");
  }
  for (const ListUpdate& list : lists) {
    // An unchanged list is not written, but its notes still go into `done`.
    if (list.changed) {
      std::string problem = journal.MakeFolders(list.path.parent_path());
      if (problem.empty()) problem = journal.Write(list.path, list.text, list.before);
      if (!problem.empty()) return Failure{kExitWriteFailed, problem};
    }
    done.insert(done.end(), list.notes.begin(), list.notes.end());
  }
  return std::nullopt;
}

std::optional<Failure> Install(const fs::path& stick, const std::vector<std::string>& given,
                               const std::vector<std::string>& modes, std::ostream& out) {
  std::error_code error;
  // A stick that is missing and one that is not a folder get different messages.
  if (!fs::is_directory(stick, error)) {
    const bool exists = fs::exists(stick, error);
    return Failure{kExitBadInput, stick.string() + (exists ? ": is not a folder"
                                                           : ": the stick folder does not exist")};
  }
  auto read = ReadModules(stick, given);
  if (auto* failure = std::get_if<Failure>(&read)) return *failure;
  const auto& modules = std::get<std::vector<ModuleCopy>>(read);
  fs::path settings;
  // The settings folder is needed only when the settings module is among those installed.
  const bool hasSettingsModule = std::any_of(modules.begin(), modules.end(), [](const auto& m) {
    return LowerCase(m.name) == kSettingsModule;
  });
  if (hasSettingsModule) {
    auto found = OnStick(stick, kSettingsFolder);
    if (auto* failure = std::get_if<Failure>(&found)) return *failure;
    settings = std::get<fs::path>(found);
    // Checked before any write, like the module and list destinations.
    if (std::string problem = FolderDestinationProblem(stick, settings); !problem.empty()) {
      return Failure{kExitBadInput,
                     problem + ", and tolvaric keeps its settings in a folder there"};
    }
  }
  std::vector<ListUpdate> lists;
  std::set<std::string> modesDone;
  // No modes means both game and vsh. A mode given twice is handled once, so each list is read and
  // written only once.
  for (const std::string& mode : modes.empty() ? std::vector<std::string>{"game", "vsh"} : modes) {
    if (!modesDone.insert(mode).second) continue;
    auto update = UpdateList(stick, mode, modules);
    if (auto* failure = std::get_if<Failure>(&update)) return *failure;
    lists.push_back(std::move(std::get<ListUpdate>(update)));
  }
  InstallJournal journal;
  std::vector<std::string> done;
  // Undo runs only after a failed write; any failure before this point has written nothing.
  if (auto failure = Write(modules, settings, lists, journal, done)) {
    const std::string left = journal.Undo();
    // The message tells the user either that the stick is back as it was, or which paths could not
    // be taken back.
    failure->message += left.empty() ? "; the stick is left as it was"
                                     : "; could not take back what was written to " + left;
    return failure;
  }
  // The lines go out only after every write has succeeded, so a failed install prints none of
  // them.
  for (const std::string& line : done) out << Escaped(line) << "\n";
  return std::nullopt;
}

}  // namespace

int InstallOnStick(const std::string& stick, const std::vector<std::string>& modules,
                   const std::vector<std::string>& modes, std::ostream& out, std::ostream& err) {
  // An empty stick name is rejected before any filesystem call.
  if (stick.empty()) {
    err << "plugin-host: --install-on needs the name of a folder\n";
    return kExitBadInput;
  }
  // A failure's message goes to `err` and its status is returned; success returns kExitRan.
  if (auto failure = Install(stick, modules, modes, out)) {
    err << "plugin-host: " << Escaped(failure->message, kLongestMessage) << "\n";
    return failure->status;
  }
  return kExitRan;
}
