#include "support/services_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

ServicesReport ReadServicesReport(const std::filesystem::path& stick) {
  ServicesReport report;
  std::ifstream in(stick / "services.txt");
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
