// The name a mistyped one was most likely meant to be, for "did you mean" hints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The name of `names` fewest single-character edits away from `typed`, when those are few for
// its length (at most a third of it, and at least one); empty when none is that close. The first
// such name wins a tie.
std::string NearestName(std::string_view typed, const std::vector<std::string>& names);
