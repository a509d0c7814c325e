// Plug-in lists: any bytes read as lines naming modules, and enabling a module in them gives one
// enabled line naming it, read back as the boot reads it, with every other line kept.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stick_setup/plugin_list.h"

namespace {

constexpr const char* kModule = "ms0:/seplugins/fuzz.prx";

bool NamesModule(const PluginListEntry& entry) {
  const std::string_view module(kModule);
  if (entry.path.size() != module.size()) return false;
  for (std::size_t i = 0; i < module.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(entry.path[i])) != module[i]) return false;
  }
  return true;
}

// Words hold no blank, line feed or NUL, and lines come in order.
void CheckEntries(const std::vector<PluginListEntry>& entries) {
  int line = 0;
  for (const PluginListEntry& entry : entries) {
    if (entry.line <= line || entry.path.empty()) std::abort();
    line = entry.line;
    for (const std::string& word : {entry.path, entry.state}) {
      if (word.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<PluginListEntry> before = ReadPluginList(text);
  CheckEntries(before);
  const ListChange change = EnableInPluginList(text, kModule);
  const std::vector<PluginListEntry> after = ReadPluginList(text);
  CheckEntries(after);
  if (after.size() != before.size() + (change == ListChange::kAdded ? 1 : 0)) std::abort();
  // The first line naming the module is the one the boot acts on: it is enabled now.
  bool named = false;
  for (const PluginListEntry& entry : after) {
    if (!NamesModule(entry)) continue;
    if (!entry.Enabled()) std::abort();
    named = true;
    break;
  }
  if (!named) std::abort();
  // Enabled once, it stays as it is.
  const std::string enabled = text;
  if (EnableInPluginList(text, kModule) != ListChange::kAlreadyEnabled || text != enabled) {
    std::abort();
  }
  return 0;
}
