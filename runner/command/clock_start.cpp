/*
 * Reads the --clock-start text by fixed positions, checks each field's range, and converts the
 * date to seconds since 1970 through a day count in the civil calendar.
 */
#include "command/clock_start.h"

#include <charconv>

namespace {

// The `digits` digits at `at`; a sign is no digit, so no field is ever negative.
std::optional<int> Field(std::string_view text, std::size_t at, std::size_t digits) {
  int value = 0;
  const char* first = text.data() + at;
  // from_chars would accept a leading minus, so the first character must be a digit; the caller
  // checks the text's length first, so every field lies within it.
  if (*first < '0' || *first > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(first, first + digits, value);
  if (error != std::errc() || end != first + digits) return std::nullopt;
  return value;
}

// Days from 1970-01-01 to the date, in the Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = year / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return std::int64_t{era} * 146'097 + dayOfEra - 719'468;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<std::int64_t> ParseClockStart(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto year = Field(text, 0, 4), month = Field(text, 5, 2), day = Field(text, 8, 2);
  const auto hour = Field(text, 11, 2), minute = Field(text, 14, 2), second = Field(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // One day is added to February in leap years, so 2024-02-29 passes and 2023-02-29 is refused.
  if (*year < 1970 || *year > 2037 || *month < 1 || *month > 12 || *day < 1 ||
      *day > kMonthDays[*month - 1] + (*month == 2 && IsLeap(*year) ? 1 : 0) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  // For example 1970-01-01T00:00:00 gives 0, and 2010-01-01T00:00:00 gives 14,610 days, that is
  // 1,262,304,000 seconds.
  return DaysFromCivil(*year, *month, *day) * 86'400 + *hour * 3600 + *minute * 60 + *second;
}
