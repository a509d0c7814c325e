/*
 * Reads a report of "label hex" lines into a map, then checks a table against it. Each malformed
 * line, missing label or differing value fails the calling test.
 */
#include "support/services_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

ServicesReport ReadServicesReport(const std::filesystem::path& stick, const char* file) {
  ServicesReport report;
  // A missing file leaves the stream failed, so no line is read and the report is empty.
  std::ifstream in(stick / file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string label;
    std::uint32_t value = 0;
    // std::hex reads the value as hexadecimal, so "count 1F" stores 31.
    if (!(fields >> label >> std::hex >> value)) {
      ADD_FAILURE() << "not a report line: " << line;
      continue;
    }
    // A repeated label keeps the value of its last line.
    report[label] = value;
  }
  return report;
}

void ExpectValues(const ServicesReport& report, const std::vector<Expected>& table) {
  for (const Expected& expected : table) {
    const auto found = report.find(expected.label);
    if (found == report.end()) {
      ADD_FAILURE() << expected.label << " is missing from the report";
      continue;
    }
    EXPECT_EQ(found->second, expected.value)
        << expected.label << std::hex << ": 0x" << found->second << ", not 0x" << expected.value;
  }
}
