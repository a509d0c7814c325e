/*
 * Maps the short family names that --trace-only takes to the service libraries they cover, both to
 * check a list of names and to find the family of a named service.
 */
#include "command/service_families.h"

#include <algorithm>

#include "command/quoted_text.h"
#include "services/service_table.h"

namespace {

struct Family {
  std::string_view name;
  std::string_view libraries[2];
};

// Each family lists up to two libraries, and FamilyOfService skips an empty second slot.
constexpr Family kFamilies[] = {
    {"io", {"IoFileMgrForUser", ""}},
    {"ge", {"sceGe_user", ""}},
    {"display", {"sceDisplay", ""}},
    {"ctrl", {"sceCtrl", ""}},
    {"kernel", {"ThreadManForUser", "ModuleMgrForUser"}},
    {"utils", {"UtilsForUser", ""}},
    {"rtc", {"sceRtc", ""}},
    {"power", {"scePower", ""}},
};

}  // namespace

std::variant<std::set<std::string>, std::string> ParseServiceFamilies(std::string_view list) {
  std::set<std::string> families;
  // An empty list or item, as in "io,", names no family and fails; repeated names collapse in the
  // set.
  while (true) {
    const auto comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const bool known = std::any_of(std::begin(kFamilies), std::end(kFamilies),
                                   [&](const Family& family) { return family.name == name; });
    if (!known) {
      return Quoted(name) +
             " is no service family (io, ge, display, ctrl, kernel, utils, rtc, power)";
    }
    families.insert(std::string(name));
    if (comma == std::string_view::npos) return families;
    list = list.substr(comma + 1);
  }
}

std::string FamilyOfService(std::string_view service) {
  const host::ServiceRow* row = host::FindServiceNamed(service);
  // A service that is unknown, or whose library no family lists, has no family.
  if (row == nullptr) return {};
  for (const Family& family : kFamilies) {
    for (std::string_view library : family.libraries) {
      if (!library.empty() && library == row->library) return std::string(family.name);
    }
  }
  return {};
}
