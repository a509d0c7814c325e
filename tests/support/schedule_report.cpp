#include "support/schedule_report.h"

// Labels are sorted, so the first at or after "order.NAME." is the case's own; "order.wait.abc"
// gives "abc".
std::string CaseMarks(const ServicesReport& report, const std::string& name) {
  const std::string prefix = "order." + name + ".";
  const auto found = report.lower_bound(prefix);
  if (found == report.end() || !found->first.starts_with(prefix)) return "(none)";
  return found->first.substr(prefix.size());
}
