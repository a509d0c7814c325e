// Bad input quoted in a message: a short excerpt, every control or non-ASCII byte escaped, so a
// message stays one readable line whatever the input held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/escaped_text.h"

// Characters of the input a quote shows at most.
inline constexpr std::size_t kQuotedLimit = 40;
// A message names its input in short excerpts; this bounds what a message can grow to anyway.
inline constexpr std::size_t kLongestMessage = 600;

// "text" with \n, \t, \", \\ and \xNN escapes; a longer text is cut and says how long it was.
std::string Quoted(std::string_view text, std::size_t limit = kQuotedLimit);
// Control and non-ASCII bytes escaped as in a quote, nothing else, for a whole message built
// from input; cut like a quote when longer than `limit`.
using host::Escaped;
