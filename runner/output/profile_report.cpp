/*
 * Turns a host::Profile into the text of the --profile report and writes it. ProfileReport starts
 * with a header that names the frame count and the cycles of a frame, then adds one block per
 * module from ModuleReport, which gives the module's totals and lists each function that ran,
 * hottest first, as per-frame averages and shares of kCyclesPerFrame. WriteProfile builds the
 * whole text first and writes it with a single fwrite.
 */
#include "output/profile_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command/quoted_text.h"
#include "machine/machine.h"
#include "output/output_file.h"

namespace {

// Cycles of a 59.94 Hz frame at the console's clock: 222 MHz * 1001 / 60000.
constexpr long long kCyclesPerFrame = host::Machine::kCyclesPerFrame;

// One line of a module's block: an instruction count and the name it is reported under.
struct Row {
  std::uint64_t instructions;
  std::string name;
};

// Symbol and file names come from the module: escaped, one line each whatever they hold.
std::string Line(double perFrame, const std::string& name) {
  char text[64];
  // The share is instructions against a frame's cycles: if a frame had 1000 cycles, 25.0
  // instructions a frame would print as 2.500%.
  std::snprintf(text, sizeof text, "  %12.1f  %7.3f%%  ", perFrame,
                100.0 * perFrame / static_cast<double>(kCyclesPerFrame));
  return text + Escaped(name) + "\n";
}

std::string ModuleReport(const host::ModuleProfile& module, int frames) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < module.functions.size(); ++i) {
    // Functions that never ran are left out; instructions[i] counts the instructions run in
    // functions[i].
    if (module.instructions[i] != 0)
      rows.push_back({module.instructions[i], module.functions[i].name});
  }
  // Instructions outside every named function get a row of their own, labelled by whether the
  // module has any function symbols at all.
  if (module.unnamed != 0) {
    rows.push_back({module.unnamed, module.functions.empty() ? "(no function symbols)"
                                                             : "(outside its named functions)"});
  }
  // stable_sort keeps rows with equal counts in symbol order, so equal profiles print the same
  // report.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.instructions > b.instructions; });
  // Totals are averages per frame: 3000 instructions over 2 frames print as 1500.0.
  const double perFrame = static_cast<double>(module.Total()) / frames;
  const double cyclesPerFrame = static_cast<double>(module.cycles) / frames;
  char total[128];
  std::snprintf(total, sizeof total,
                ": %.1f instructions and %.1f cycles per frame, %.3f%% of a frame\n", perFrame,
                cyclesPerFrame, 100.0 * cyclesPerFrame / static_cast<double>(kCyclesPerFrame));
  std::string text = Escaped(module.file) + total;
  for (const Row& row : rows)
    text += Line(static_cast<double>(row.instructions) / frames, row.name);
  return text;
}

}  // namespace

std::string ProfileReport(const host::Profile& profile, int frames) {
  // A count below 1 is taken as 1, so the divisions in ModuleReport never divide by zero.
  frames = std::max(frames, 1);
  std::string text =
      "instructions per frame of each console module, by function, hottest first, "
      "over " +
      std::to_string(frames) +
      " frames (start routines included)\n"
      "cycles: what the module's threads took of the console clock, an instruction a cycle "
      "and each service call its cost; a 59.94 Hz frame at 222 MHz has " +
      std::to_string(kCyclesPerFrame) +
      " cycles, of which a module's share is its cycles' and a function's its instructions'\n";
  for (const host::ModuleProfile& module : profile.modules()) {
    text += "\n" + ModuleReport(module, frames);
  }
  return text;
}

std::string WriteProfile(const std::string& path, const host::Profile& profile, int frames) {
  auto opened = OpenOutputFile(path);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    return path + ": cannot write the profile: " + *reason;
  }
  std::FILE* file = std::get<std::FILE*>(opened);
  const std::string text = ProfileReport(profile, frames);
  // errno is saved right after fwrite because fclose may change it; the fwrite error is reported
  // when the write fell short, the fclose error otherwise.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int error = errno;
  // The file is closed whether or not the write succeeded.
  if (std::fclose(file) != 0 || !written) {
    return path + ": cannot write the profile: " + std::strerror(written ? errno : error);
  }
  return {};
}
