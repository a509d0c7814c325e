// The families of console services, by the short names --trace-only takes.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <variant>

// "io,ge" as the set of families, or a message naming what is not one.
std::variant<std::set<std::string>, std::string> ParseServiceFamilies(std::string_view list);
// The family of a service by its name; empty for a name that is no service.
std::string FamilyOfService(std::string_view service);
