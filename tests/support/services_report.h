// What a test module wrote to its report on the stick (the services module's ms0:/services.txt, the
// schedule module's ms0:/schedule.txt): each label's value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using ServicesReport = std::map<std::string, std::uint32_t>;

// A value a report must hold.
struct Expected {
  std::string label;
  std::uint32_t value;
};

// The report `file` on `stick`; empty when the module wrote none. A line that is no "label hex"
// pair fails the calling test.
ServicesReport ReadServicesReport(const std::filesystem::path& stick,
                                  const char* file = "services.txt");

// Fails the calling test for each value of `table` the report lacks or holds otherwise.
void ExpectValues(const ServicesReport& report, const std::vector<Expected>& table);
