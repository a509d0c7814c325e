// What the services test module wrote to ms0:/services.txt: each label's value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

using ServicesReport = std::map<std::string, std::uint32_t>;

// The report on `stick`; empty when the module wrote none. A line that is no "label hex" pair
// fails the calling test.
ServicesReport ReadServicesReport(const std::filesystem::path& stick);
