// --clock-start, --battery and --charger on plugin-host's command line: what they accept reaches a
// console module as the clock, the battery and the charger; anything else ends the run before it
// starts, with the option named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run/plugin_host.h"
#include "support/host_command.h"
#include "support/services_report.h"
#include "support/temp_folder.h"

namespace {

// Runs the services module with the options; returns its report.
ServicesReport RunServicesModule(const TempFolder& folder, const std::vector<std::string>& options,
                                 HostResult& result) {
  // The module writes its report onto this stick folder, and ReadServicesReport finds it there
  // after the run.
  folder.MakeFolder("stick");
  std::vector<std::string> arguments = {"--stick",   (folder / "stick").string(),
                                        "--plugin",  SERVICES_PROBE_PRX,
                                        "--frames",  "60",
                                        "--picture", "none"};
  // The case's options follow the fixed ones. `result` is filled even when the host refuses an
  // option, and the report is then empty.
  arguments.insert(arguments.end(), options.begin(), options.end());
  result = RunHost(arguments);
  return ReadServicesReport(folder / "stick");
}

// Each case lists only the labels it checks. The first case, with no options, gives the defaults:
// a full battery, no charger, and 2010-01-01 at midnight.
TEST(ClockBatteryOptions, AcceptedValuesReachTheModule) {
  // time.libc counts seconds since 1970 in UTC. 2024-03-01 00:00:00 is 1,709,251,200, and two
  // minutes earlier gives the expected 1,709,251,080. The 2037 start, 2,145,916,740, is 1,566,907
  // seconds (about 18 days) under 2,147,483,647.
  const struct {
    std::vector<std::string> options;
    std::vector<Expected> expected;
  } cases[] = {
      {{},
       {{"power.battery", 100},
        {"power.charging", 0},
        {"power.online", 0},
        {"rtc.date.year", 2010},
        {"rtc.date.month", 1},
        {"rtc.date.day", 1},
        {"rtc.date.hour", 0}}},
      {{"--battery", "0"}, {{"power.battery", 0}, {"power.charging", 0}, {"power.online", 0}}},
      {{"--battery", "37", "--charger"},
       {{"power.battery", 37}, {"power.charging", 1}, {"power.online", 1}}},
      // Full on the charger: online, but no longer charging.
      {{"--battery", "100", "--charger"},
       {{"power.battery", 100}, {"power.charging", 0}, {"power.online", 1}}},
      {{"--clock-start", "2024-02-29T23:58:00"},
       {{"rtc.date.year", 2024},
        {"rtc.date.month", 2},
        {"rtc.date.day", 29},
        {"rtc.date.hour", 23},
        {"rtc.date.minute", 58},
        {"time.libc", 1'709'251'080}}},
      {{"--clock-start", "1970-01-01 00:00:00"},
       {{"rtc.date.year", 1970}, {"rtc.date.month", 1}, {"rtc.date.day", 1}, {"time.libc", 0}}},
      // The last start the console's 32-bit seconds hold a while: 2037-12-31 23:59:00.
      {{"--clock-start", "2037-12-31T23:59:00"},
       {{"rtc.date.year", 2037},
        {"rtc.date.month", 12},
        {"rtc.date.day", 31},
        {"rtc.date.minute", 59},
        {"time.libc", 2'145'916'740}}},
  };
  // Each case gets a fresh folder, so no report from an earlier case can be read.
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.options);
    SCOPED_TRACE(shown);
    TempFolder folder;
    HostResult result;
    const ServicesReport report = RunServicesModule(folder, c.options, result);
    // If an option is refused, the test stops here and shows the host's error text.
    ASSERT_EQ(result.status, kExitRan) << result.err;
    // time.vcount stands for a whole report; without it, the module never wrote one.
    ASSERT_TRUE(report.contains("time.vcount")) << "the module wrote no report";
    // The module reads the clock a few frames in: under a second has passed.
    EXPECT_LT(report.at("time.low"), 1'000'000u);
    // Presence is asserted first, so a missing label is named instead of being looked up.
    for (const Expected& expected : c.expected) {
      ASSERT_TRUE(report.contains(expected.label)) << expected.label;
      EXPECT_EQ(report.at(expected.label), expected.value) << expected.label;
    }
    // No case lists the second, but it must agree with the libc time, which ties the two clocks
    // together. For the 2024 start, 1,709,251,080 % 60 is 0.
    EXPECT_EQ(report.at("rtc.date.second"), report.at("time.libc") % 60);
  }
}

// The modified time of a file or folder, in whole seconds since 1970.
std::int64_t ModifiedSeconds(const std::filesystem::path& path) {
  // status starts zeroed, so a failed lstat returns 0, and the caller's check against kStart then
  // rejects it.
  struct stat status {};
  // lstat reads the entry itself and does not follow a link.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mtim.tv_sec;
}

TEST(ClockBatteryOptions, WhatTheStickWritesIsDatedByTheConsoleClockTheSameOnEveryRun) {
  constexpr std::int64_t kStart = 1'276'605'296;  // 2010-06-15 12:34:56
  std::vector<std::int64_t> times[2];
  for (auto& run : times) {
    TempFolder folder;
    HostResult result;
    RunServicesModule(folder, {"--clock-start", "2010-06-15T12:34:56"}, result);
    ASSERT_EQ(result.status, kExitRan) << result.err;
    // The report, and the folder the module made, which keeps its time as entries come and go.
    for (const char* name : {"stick/services.txt", "stick/svc", "stick/svc/a.txt"}) {
      run.push_back(ModifiedSeconds(folder / name));
      EXPECT_GE(run.back(), kStart) << name;
      EXPECT_LT(run.back(), kStart + 2) << name << ": a second of the run at most";
    }
  }
  // The two runs must give identical times, so nothing of the host's own clock may reach the
  // files.
  EXPECT_EQ(times[0], times[1]);
}

// Each bad value must end the run with kExitBadInput and a message quoting the value, before the
// module writes anything. 2023-02-29 fails because 2023 is no leap year, and 2010-04-31 because
// April has 30 days. Single-digit fields, a trailing Z and slashes are refused too, while an
// accepted case above uses a space in place of the T.
TEST(ClockBatteryOptions, BadValuesEndTheRunBeforeItStartsAndSayWhy) {
  const std::string battery = "--battery must be a whole number from 0 to 100, not ";
  const std::string clock =
      "--clock-start needs a date from 1970 to 2037 as YYYY-MM-DDTHH:MM:SS, not ";
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--battery", "101"}, battery + "\"101\""},
      {{"--battery", "-1"}, battery + "\"-1\""},
      {{"--battery", "50%"}, battery + "\"50%\""},
      {{"--battery", "full"}, battery + "\"full\""},
      {{"--battery", "99999999999999999999999"}, battery + "\"99999999999999999999999\""},
      {{"--clock-start", "2038-01-01T00:00:00"}, clock + "\"2038-01-01T00:00:00\""},
      {{"--clock-start", "1969-12-31T23:59:59"}, clock + "\"1969-12-31T23:59:59\""},
      {{"--clock-start", "2023-02-29T00:00:00"}, clock + "\"2023-02-29T00:00:00\""},
      {{"--clock-start", "2010-04-31T00:00:00"}, clock + "\"2010-04-31T00:00:00\""},
      {{"--clock-start", "2010-13-01T00:00:00"}, clock + "\"2010-13-01T00:00:00\""},
      {{"--clock-start", "2010-00-10T00:00:00"}, clock + "\"2010-00-10T00:00:00\""},
      {{"--clock-start", "2010-01-01T24:00:00"}, clock + "\"2010-01-01T24:00:00\""},
      {{"--clock-start", "2010-01-01T00:60:00"}, clock + "\"2010-01-01T00:60:00\""},
      {{"--clock-start", "2010-01-01T00:00:60"}, clock + "\"2010-01-01T00:00:60\""},
      {{"--clock-start", "2010-1-1T0:0:0"}, clock + "\"2010-1-1T0:0:0\""},
      {{"--clock-start", "2010-01-01"}, clock + "\"2010-01-01\""},
      {{"--clock-start", "2010-01-01T00:00:00Z"}, clock + "\"2010-01-01T00:00:00Z\""},
      {{"--clock-start", "2010/01/01T00:00:00"}, clock + "\"2010/01/01T00:00:00\""},
      {{"--clock-start", "+010-01-01T00:00:00"}, clock + "\"+010-01-01T00:00:00\""},
      {{"--clock-start", "2010-01-01T-1:00:00"}, clock + "\"2010-01-01T-1:00:00\""},
      {{"--clock-start", "tomorrow"}, clock + "\"tomorrow\""},
      {{"--charger", "yes"}, "unexpected argument \"yes\""},
  };
  // --charger takes no value, so the "yes" after it is reported as an unexpected argument.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempFolder folder;
    HostResult result;
    const ServicesReport report = RunServicesModule(folder, c.options, result);
    EXPECT_EQ(result.status, kExitBadInput);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(report.empty()) << "the module ran";
  }
}

}  // namespace
