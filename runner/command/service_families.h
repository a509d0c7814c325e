// The families of console services, by the short names --trace-only takes.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <variant>

// "io,ge" as the set of families, or a message naming what is not one.
std::variant<std::set<std::string>, std::string> ParseServiceFamilies(std::string_view list);
// The family of the service a trace line records; empty for a line that records no call.
std::string FamilyOfTraceLine(std::string_view line);
