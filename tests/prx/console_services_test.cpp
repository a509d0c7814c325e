// The folder, thread, wait, time, controller and battery services called from a console module:
// the services module's report, value by value, against what the console gives. Its native twin's
// report is compared with this one in the twin test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/io.h"
#include "machine/machine.h"
#include "support/plugin_run.h"
#include "support/services_report.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint32_t kFrame = host::Machine::kFrameMicroseconds;
constexpr std::uint32_t kFolderMode = kIoModeFolder | 0777;
constexpr std::uint32_t kFileMode = kIoModeFile | 0777;
constexpr std::uint32_t kFolderAttributes = kIoAttributeFolder | 07;
constexpr std::uint32_t kFileAttributes = kIoAttributeFile | 07;
// The default clock, 2010-01-01 00:00:00, in ticks of a microsecond since 0001-01-01.
constexpr std::uint64_t kClockStartTicks = (719'162ull * 86'400 + 1'262'304'000ull) * 1'000'000;

std::uint32_t Error(int error) { return static_cast<std::uint32_t>(error); }

struct ServicesRun {
  explicit ServicesRun(const std::string& scenario = {}) {
    folder.MakeFolder("stick");
    if (!scenario.empty()) folder.Write("stick/services-scenario.txt", scenario);
    run = std::make_unique<PluginRun>(folder / "stick");
    run->machine.trace().SetSink([this](const std::string& line) { trace.push_back(line); });
    run->Load(SERVICES_PROBE_PRX);
    run->RunThrough(60);
    report = ReadServicesReport(folder / "stick");
  }

  void ExpectAll(const std::vector<Expected>& table) const { ExpectValues(report, table); }

  // A time the clock gives: at most `late` microseconds after `earliest`, the services' costs.
  void ExpectWithin(const char* label, std::uint32_t earliest, std::uint32_t late) const {
    const auto found = report.find(label);
    ASSERT_NE(found, report.end()) << label << " is missing from the report";
    EXPECT_GE(found->second, earliest) << label;
    EXPECT_LE(found->second, earliest + late) << label;
  }

  TempFolder folder;
  std::unique_ptr<PluginRun> run;
  std::vector<std::string> trace;
  ServicesReport report;
};

TEST(ConsoleServicesTest, SemaphoresBlockTimeOutAndFailAsOnTheConsole) {
  const ServicesRun services;
  services.ExpectAll({
      {"sema.create", 1},
      {"sema.create.count-over-max", Error(kErrorIllegalCount)},
      {"sema.create.max-zero", Error(kErrorIllegalCount)},
      // Signalled two frames on: the repeated call ends the wait, with what is left of it.
      {"sema.wait.signalled", 0},
      {"sema.wait.signalled.frames", 2},
      // 50 ms are the three frames that cover them; nothing is left.
      {"sema.wait.timeout", Error(kErrorWaitTimeout)},
      {"sema.wait.timeout.frames", 3},
      {"sema.wait.timeout.timeout-left", 0},
      {"sema.wait.count-over-max", Error(kErrorIllegalCount)},
      {"sema.wait.count-zero", Error(kErrorIllegalCount)},
      {"sema.poll.empty", Error(kErrorSemaZero)},
      {"sema.signal", 0},
      {"sema.signal.overflow", Error(kErrorSemaOverflow)},
      {"sema.signal.count-zero", Error(kErrorIllegalCount)},
      {"sema.poll.taken", 0},
      {"sema.wait.unknown", Error(kErrorUnknownSema)},
      {"sema.signal.unknown", Error(kErrorUnknownSema)},
      {"sema.wait.deleted", Error(kErrorWaitDeleted)},
      {"sema.delete.again", Error(kErrorUnknownSema)},
  });
  // The helper's two frames of delay, and what its calls cost, passed.
  services.ExpectWithin("sema.wait.signalled.timeout-left", 1'000'000 - 2 * kFrame - 10, 10);
}

TEST(ConsoleServicesTest, EventFlagsWaitInEitherModeAndClearWhatTheyAreAsked) {
  const ServicesRun services;
  services.ExpectAll({
      {"flag.create", 1},
      // The flag starts at 0x10; 0x2 set a frame on meets OR 0x3, whose bits alone are cleared.
      {"flag.wait.or", 0},
      {"flag.wait.or.bits", 0x12},
      {"flag.poll.after-clear", 0},
      {"flag.poll.after-clear.bits", 0x10},
      // 0x1, then 0x4 a frame later: the first wakes the wait too early, the second meets AND 0x5.
      {"flag.wait.and", 0},
      {"flag.wait.and.bits", 0x15},
      {"flag.wait.and.frames", 2},
      {"flag.poll.after-clear-all", Error(kErrorEventFlagCondition)},
      {"flag.wait.timeout", Error(kErrorWaitTimeout)},
      {"flag.wait.timeout.timeout-left", 0},
      {"flag.wait.both-clears", Error(kErrorIllegalMode)},
      {"flag.wait.unknown-mode", Error(kErrorIllegalMode)},
      {"flag.wait.no-bits", Error(kErrorEventFlagIllegalPattern)},
      {"flag.set", 0},
      {"flag.clear", 0},  // keeps the bits given: 0xF3 becomes 0x03
      {"flag.poll.and-unmet", Error(kErrorEventFlagCondition)},
      {"flag.poll.and-met", 0},
      {"flag.poll.and-met.bits", 0x03},
      {"flag.set.unknown", Error(kErrorUnknownEventFlag)},
      {"flag.wait.second-waiter", Error(kErrorEventFlagMultipleWaiters)},
      {"flag.delete", 0},
      {"flag.delete.again", Error(kErrorUnknownEventFlag)},
  });
  services.ExpectWithin("flag.wait.and.timeout-left", 1'000'000 - 2 * kFrame - 10, 10);
}

TEST(ConsoleServicesTest, ThreadsSleepWakeEndAndGoAsOnTheConsole) {
  const ServicesRun services;
  services.ExpectAll({
      {"thread.id", 1},
      {"thread.sleep.woken", 0},
      {"thread.sleep.woken.frames", 1},
      {"thread.wakeup.self", 0},
      {"thread.sleep.pending", 0},
      {"thread.sleep.pending.frames", 0},
      {"thread.wakeup.unknown", Error(kErrorUnknownThread)},
      {"thread.priority.zero", Error(kErrorIllegalPriority)},
      {"thread.priority.128", Error(kErrorIllegalPriority)},
      {"thread.priority", 0},
      {"thread.priority.unknown", Error(kErrorUnknownThread)},
      {"thread.delete.self", Error(kErrorNotDormant)},
      {"thread.wakeup.ended", Error(kErrorDormant)},
      {"thread.delete.ended", 0},
      {"thread.delete.again", Error(kErrorUnknownThread)},
      {"thread.delay-cb", 0},
      {"thread.delay-cb.frames", 2},
      {"thread.delete.exit-deleted", Error(kErrorUnknownThread)},
  });
}

TEST(ConsoleServicesTest, TheTimeAndTheClockMoveWithTheConsoleClock) {
  const ServicesRun services;
  const ServicesReport& report = services.report;
  ASSERT_TRUE(report.contains("time.vcount"));
  ASSERT_TRUE(report.contains("time.low"));
  EXPECT_GT(report.at("time.vcount"), 10u) << "the waits before took frames";
  // Read inside the frame the vertical-blank count names, each call a little later than the last.
  const std::uint64_t frameStart = std::uint64_t{report.at("time.vcount")} *
                                   host::Machine::kCyclesPerFrame /
                                   host::Machine::kCyclesPerMicrosecond;
  const std::uint32_t time = report.at("time.low");
  EXPECT_GE(time, frameStart);
  EXPECT_LT(time, frameStart + kFrame);
  services.ExpectWithin("time.wide.low", time, 5);
  const std::uint64_t tick = kClockStartTicks + time;
  services.ExpectWithin("rtc.tick.low", static_cast<std::uint32_t>(tick), 60);
  const auto seconds = static_cast<std::uint32_t>(time / 1'000'000);
  services.ExpectAll({
      // Returned in v0 and v1: the high word replaces what v1 held.
      {"time.wide.high", 0},
      {"rtc.tick", 0},
      {"rtc.tick.high", static_cast<std::uint32_t>(tick >> 32)},
      {"rtc.tick.null", Error(kErrorIllegalAddress)},
      {"rtc.date", 0},
      {"rtc.date.year", 2010},
      {"rtc.date.month", 1},
      {"rtc.date.day", 1},
      {"rtc.date.hour", 0},
      {"rtc.date.minute", seconds / 60},
      {"rtc.date.second", seconds % 60},
      {"rtc.date.null", Error(kErrorIllegalAddress)},
      {"time.libc", 1'262'304'000u + seconds},
      {"time.libc.stored", 1'262'304'000u + seconds},
      {"time.libc.null", 1'262'304'000u + seconds},
  });
  services.ExpectWithin("rtc.date.microsecond", time % 1'000'000, 60);
}

TEST(ConsoleServicesTest, FoldersAreMadeListedStatedAndRemovedAsOnTheConsole) {
  const ServicesRun services;
  services.ExpectAll({
      {"mkdir", 0},
      {"mkdir.exists", Error(kErrorExists)},
      {"mkdir.no-parent", Error(kErrorNotFound)},
      {"mkdir.sub", 0},
      {"dopen", 1},
      // The entry records as the module reads them: "." and ".." first, then by name.
      {"dread...mode", kFolderMode},
      {"dread...attributes", kFolderAttributes},
      {"dread....mode", kFolderMode},
      {"dread.a.txt.mode", kFileMode},
      {"dread.a.txt.attributes", kFileAttributes},
      {"dread.a.txt.size", 5},
      {"dread.sub.mode", kFolderMode},
      {"dread.sub.attributes", kFolderAttributes},
      {"dread.sub.size", 0},
      {"dread.end", 0},
      {"dread.null", Error(kErrorIllegalAddress)},
      {"dclose", 0},
      {"dread.closed", Error(kErrorBadDescriptor)},
      {"dclose.again", Error(kErrorBadDescriptor)},
      {"dopen.missing", Error(kErrorNotFound)},
      {"dopen.file", Error(kErrorNotDirectory)},
      {"getstat.file", 0},
      {"getstat.file.mode", kFileMode},
      {"getstat.file.attributes", kFileAttributes},
      {"getstat.file.size", 5},
      {"getstat.folder", 0},
      {"getstat.folder.mode", kFolderMode},
      {"getstat.missing", Error(kErrorNotFound)},
      {"getstat.null", Error(kErrorIllegalAddress)},
      {"chdir", 0},
      {"getstat.relative", 0},
      {"getstat.relative.size", 5},
      {"chdir.file", Error(kErrorNotDirectory)},
      {"rmdir.not-empty", Error(kErrorExists)},
      {"rmdir.file", Error(kErrorNotDirectory)},
      {"rmdir.missing", Error(kErrorNotFound)},
      {"rmdir", 0},
      {"rmdir.again", Error(kErrorNotFound)},
  });
  EXPECT_EQ(services.folder.Read("stick/svc/a.txt"), "hello");
  EXPECT_FALSE(services.folder.Exists("stick/svc/sub"));
}

TEST(ConsoleServicesTest, TheControllerAndTheBatteryAsTheRunSetsThem) {
  const ServicesRun services;
  services.ExpectAll({
      {"ctrl.read", 1},
      {"ctrl.read.frames", 1},
      {"ctrl.read.none", Error(kErrorIllegalArgument)},
      // A null buffer is the service's to refuse, as it refuses it from a native module.
      {"ctrl.read.null", Error(kErrorIllegalArgument)},
      {"ctrl.peek.null", Error(kErrorIllegalArgument)},
      {"ctrl.latch.read", 1},
      {"ctrl.latch.peek", 0},
      {"ctrl.latch.null", Error(kErrorIllegalArgument)},
      {"power.battery", 100},
      {"power.charging", 0},
      {"power.online", 0},
      {"done", 1},
  });
}

TEST(ConsoleServicesTest, BadAddressesFailWithTheConsolesErrorAndTheModuleGoesOn) {
  const ServicesRun services("pointers");
  const char* const calls[] = {
      "sema.create",    "sema.wait", "flag.create", "flag.wait.bits", "flag.wait.timeout",
      "flag.poll",      "rtc.tick",  "rtc.date",    "time.libc",      "mkdir",
      "rmdir",          "dopen",     "chdir",       "dread",          "getstat.path",
      "getstat.status", "ctrl.read", "ctrl.latch",
  };
  std::vector<Expected> table;
  std::vector<std::string> labels;
  for (const char* address : {"00000010", "88000000", "0a000000"}) {
    for (const char* call : calls) labels.push_back(std::string(call) + "." + address);
  }
  for (const std::string& label : labels)
    table.push_back({label.c_str(), Error(kErrorIllegalAddress)});
  const std::uint64_t tick = kClockStartTicks;
  table.insert(
      table.end(),
      {
          {"dread.off-the-end", Error(kErrorIllegalAddress)},
          {"getstat.off-the-end", Error(kErrorIllegalAddress)},
          // 64-bit records on a word are the console's to fill; words off a word are refused.
          {"rtc.tick.word-aligned", 0},
          {"rtc.tick.word-aligned.high", static_cast<std::uint32_t>(tick >> 32)},
          {"getstat.word-aligned", 0},
          {"dread.word-aligned", 1},
          {"sema.wait.odd-timeout", Error(kErrorIllegalAddress)},
          {"ctrl.read.odd", Error(kErrorIllegalAddress)},
          {"ctrl.latch.odd", Error(kErrorIllegalAddress)},
          {"done", 1},
      });
  services.ExpectAll(table);
  for (const auto& module : services.run->machine.modules()) {
    EXPECT_EQ(module->fault, "") << "the module was stopped";
  }
}

}  // namespace
