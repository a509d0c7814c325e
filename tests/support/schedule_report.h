// What the schedule test module wrote to ms0:/schedule.txt: each label's value, as in the services
// module's report, and the marks each of its cases left in a label of its own.
#pragma once

#include <filesystem>
#include <string>

#include "support/services_report.h"

// The marks of the case `name`, from its "order.NAME.MARKS" label; "(none)" when it has none.
std::string CaseMarks(const ServicesReport& report, const std::string& name);
