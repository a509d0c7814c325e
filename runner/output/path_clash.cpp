/*
 * PathClash checks, before a run, that no two outputs name one file and that no output replaces an
 * input. It also checks that no output or input would be overwritten by a capture or difference
 * picture, and that no output would replace a baseline in the --expect folder. Outputs and Inputs
 * list the file options, leaving out empty values and "-". Inputs also cover plugin files, the
 * default modules and what a boot from the stick reads. Identity makes paths comparable whether or
 * not they exist yet, and the first clash found is returned as a bad-input Failure.
 */
#include "output/path_clash.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "run/module_files.h"
#include "run/plugin_host.h"
#include "stick_setup/stick_boot.h"
#include "stick_setup/stick_paths.h"

namespace fs = std::filesystem;

namespace {

struct NamedFile {
  std::string option;  // "--trace"
  std::string path;
};

// What makes two paths one file: the device and inode of one that exists; the absolute path with
// its folders resolved of one that does not yet, so "x" and "./x" are one.
std::string Identity(const std::string& path) {
  // An existing file compares by device and inode, so links and different spellings of one file
  // match.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  std::error_code error;
  // weakly_canonical resolves the part of the path that exists and normalises the rest.
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error).lexically_normal();
  // A trailing separator leaves an empty file name: "out/" becomes "out", so both spellings get
  // one identity.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  return "path " + resolved.string();
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  // A bare name lives in the current folder.
  return folder.empty() ? "." : folder.string();
}

// Whether `name` is a capture's: frame-NNNNNN.png, or with `marks` also frame-NNNNNN-diff.png.
bool IsCaptureName(std::string_view name, bool marks) {
  if (!name.starts_with("frame-") || !name.ends_with(".png")) return false;
  // Strips "frame-" and ".png": frame-000042-diff.png leaves "000042-diff", and with marks the
  // suffix goes too, leaving six digits. More than six digits also match, for frames past 999999.
  name = name.substr(6, name.size() - 10);
  if (marks && name.ends_with("-diff")) name.remove_suffix(5);
  return name.size() >= 6 && std::all_of(name.begin(), name.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c));
         });
}

// Whether `file` would be a capture's (or difference picture's) in `folder`, or a baseline's.
bool InCaptureFolder(const NamedFile& file, const std::string& folder, bool marks) {
  // An unset folder option matches nothing. Folders compare by Identity, so different spellings of
  // one folder match.
  return !folder.empty() && IsCaptureName(fs::path(file.path).filename().string(), marks) &&
         Identity(FolderOf(file.path)) == Identity(folder);
}

void AddFile(std::vector<NamedFile>& files, const char* option, const std::string& path) {
  // An empty value or "-" names no file and is skipped.
  if (!path.empty() && path != "-") files.push_back({option, path});
}

std::vector<NamedFile> Outputs(const RunOptions& options) {
  std::vector<NamedFile> outputs;
  AddFile(outputs, "--trace", options.trace);
  AddFile(outputs, "--record", options.record);
  AddFile(outputs, "--profile", options.profile);
  AddFile(outputs, "--animate", options.animate);
  return outputs;
}

std::vector<NamedFile> Inputs(const RunOptions& options) {
  std::vector<NamedFile> inputs;
  AddFile(inputs, "--input", options.input);
  // "none" names no picture file and is skipped likewise.
  if (options.picture != "none") AddFile(inputs, "--picture", options.picture);
  for (const std::string& plugin : options.plugins) {
    // Each plugin is listed as the file FindModuleFile resolves it to, so clashes are checked
    // against the file that is really read.
    AddFile(inputs, "--plugin", FindModuleFile(plugin));
  }
  // The default modules are read only when neither plugins nor a boot list are given.
  if (options.plugins.empty() && options.bootFrom.empty()) {
    for (const std::string& module : DefaultModules()) AddFile(inputs, "--plugin", module);
  }
  if (!options.bootFrom.empty() && options.stick) {
    // What the boot reads; a list that cannot be read is reported when the run reads it.
    if (auto list = StickFile(*options.stick, PluginListName(options.bootFrom));
        std::holds_alternative<fs::path>(list)) {
      AddFile(inputs, "--boot-from", std::get<fs::path>(list).string());
    }
    if (auto boot = ReadBootModules(*options.stick, options.bootFrom);
        std::holds_alternative<BootModules>(boot)) {
      for (const std::string& module : std::get<BootModules>(boot).files) {
        AddFile(inputs, "--boot-from", module);
      }
    }
  }
  return inputs;
}

Failure Clash(const std::string& message) { return Failure{kExitBadInput, message}; }

std::string Named(const NamedFile& file) { return file.option + " " + file.path; }

}  // namespace

std::optional<Failure> PathClash(const RunOptions& options) {
  const std::vector<NamedFile> outputs = Outputs(options);
  const std::vector<NamedFile> inputs = Inputs(options);
  for (auto output = outputs.begin(); output != outputs.end(); ++output) {
    const std::string identity = Identity(output->path);
    // Each output is compared only with those before it, so each pair is checked once and the
    // earlier option is named first.
    for (auto other = outputs.begin(); other != output; ++other) {
      if (Identity(other->path) == identity) {
        return Clash(Named(*other) + " and " + Named(*output) +
                     " are the same file, and each output needs its own");
      }
    }
    for (const NamedFile& input : inputs) {
      if (Identity(input.path) == identity) {
        return Clash(Named(*output) + " is the same file as " + Named(input) +
                     ", which it would replace; write it elsewhere");
      }
    }
    // With marks, an output must avoid both capture names and difference-picture names.
    if (InCaptureFolder(*output, options.capture, true)) {
      return Clash(Named(*output) + " has a capture's name in the --capture folder, " +
                   options.capture + ", where a capture would replace it");
    }
    // Without marks, only frame-NNNNNN.png counts as a baseline's name.
    if (InCaptureFolder(*output, options.expect, false)) {
      return Clash(Named(*output) + " has a baseline's name in the --expect folder, " +
                   options.expect + ", and would replace the baseline");
    }
  }
  // Inputs are checked against the capture folder only, including the names of difference
  // pictures.
  for (const NamedFile& input : inputs) {
    if (InCaptureFolder(input, options.capture, true)) {
      return Clash(Named(input) + " has a capture's name in the --capture folder, " +
                   options.capture + ", where a capture would replace it");
    }
  }
  return std::nullopt;
}
