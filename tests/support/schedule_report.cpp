#include "support/schedule_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

ServicesReport ReadScheduleReport(const std::filesystem::path& stick) {
  ServicesReport report;
  std::ifstream in(stick / "schedule.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string label;
    std::uint32_t value = 0;
    if (!(fields >> label >> std::hex >> value)) {
      ADD_FAILURE() << "not a report line: " << line;
      continue;
    }
    report[label] = value;
  }
  return report;
}

std::string CaseMarks(const ServicesReport& report, const std::string& name) {
  const std::string prefix = "order." + name + ".";
  const auto found = report.lower_bound(prefix);
  if (found == report.end() || !found->first.starts_with(prefix)) return "(none)";
  return found->first.substr(prefix.size());
}
