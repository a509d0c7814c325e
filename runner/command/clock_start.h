// The console clock's date at boot, as --clock-start gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// "YYYY-MM-DDTHH:MM:SS" (or a space for the T), 1970 to 2037 so the clock's seconds fit the
// console's 32 bits, as seconds since 1970 (UTC); nothing when the text is no such date.
std::optional<std::int64_t> ParseClockStart(std::string_view text);
