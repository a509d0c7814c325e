/*
 * Converts a count of microseconds since the Unix epoch into the console's date record. The count
 * is split into whole days and the time within the day, and the day count is turned into a
 * Gregorian year, month and day by working in 400-year eras that start in March. Example: -1
 * microsecond gives 1969-12-31 23:59:59.999999.
 */
#include "common/date_time.h"

namespace host {

namespace {

// The Gregorian date of `days` since 1970-01-01.
void CivilDate(std::int64_t days, ScePspDateTime& time) {
  days += 719'468;  // from 0000-03-01, so the leap day ends each 400-year era
  // Floor division into eras of 146,097 days, so days before the epoch fall into the era before.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t dayOfEra = days - era * 146'097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  // Example, for day -1: days 719,467, era 4, dayOfEra 135,079, yearOfEra 369, dayOfYear 305,
  // monthFromMarch 9, month 12, day 31, year 1969.
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  time.year = static_cast<std::uint16_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  time.month = static_cast<std::uint16_t>(month);
  time.day = static_cast<std::uint16_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
}

}  // namespace

ScePspDateTime DateTimeOf(std::int64_t microseconds) {
  constexpr std::int64_t kPerSecond = 1'000'000;
  constexpr std::int64_t kPerDay = 86'400 * kPerSecond;
  // Rounds toward minus infinity, so inDay is never negative. With -1 this gives days -1 and inDay
  // 86,399,999,999.
  const std::int64_t days =
      microseconds >= 0 ? microseconds / kPerDay : (microseconds - kPerDay + 1) / kPerDay;
  const std::int64_t inDay = microseconds - days * kPerDay;
  const std::int64_t second = inDay / kPerSecond;
  ScePspDateTime time{};
  CivilDate(days, time);
  time.hour = static_cast<std::uint16_t>(second / 3600);
  time.minute = static_cast<std::uint16_t>(second / 60 % 60);
  time.second = static_cast<std::uint16_t>(second % 60);
  time.microsecond = static_cast<std::uint32_t>(inDay % kPerSecond);
  return time;
}

}  // namespace host
