// How the console schedules threads and keeps time, read from the schedule module's report: which
// thread a service lets run first, how semaphores and flags hand over, how long delays and
// timeouts last, and that a thread the frame's time pauses goes on exactly where it stopped. Its
// native twin's report is compared with this one in the twin test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/errors.h"
#include "run/plugin_host.h"
#include "support/host_command.h"
#include "support/plugin_run.h"
#include "support/schedule_report.h"
#include "support/temp_folder.h"

namespace {

// The module's loops, as it runs them: the test computes what they must come to.
constexpr int kPasses = 3;
constexpr unsigned kRegisterIterations = 1'160'000;
constexpr unsigned kMemoryIterations = 665'000;
constexpr unsigned kCallsPerPass = 25'000;
constexpr unsigned kIterationsBetweenCalls = 32;
// What a few service calls and the instructions between them add to a measured time.
constexpr std::uint32_t kServiceSlack = 50;

std::uint32_t Error(int error) { return static_cast<std::uint32_t>(error); }

// The console build's run, once: its report, and what stopped the module if anything did.
struct ScheduleRun {
  ServicesReport report;
  std::string fault;
};

const ScheduleRun& ConsoleRun() {
  static const ScheduleRun result = [] {
    TempFolder folder;
    folder.MakeFolder("stick");
    PluginRun run(folder / "stick");
    run.Load(SCHEDULE_PROBE_PRX);
    ScheduleRun read;
    for (int frame = 10; frame <= 900 && !read.report.contains("done") && read.fault.empty();
         frame += 10) {
      run.RunThrough(frame);
      read.report = ReadServicesReport(folder / "stick", "schedule.txt");
      for (const auto& module : run.machine.modules()) read.fault += module->fault;
    }
    return read;
  }();
  return result;
}

const ServicesReport& ConsoleReport() { return ConsoleRun().report; }

void ExpectAll(const std::vector<Expected>& table) { ExpectValues(ConsoleReport(), table); }

struct Order {
  const char* name;
  const char* marks;
};

void ExpectOrders(const std::vector<Order>& table) {
  for (const Order& order : table) {
    EXPECT_EQ(CaseMarks(ConsoleReport(), order.name), order.marks) << order.name;
  }
}

// `label`'s value lies in [low, high].
void ExpectWithin(const std::string& label, std::uint32_t low, std::uint32_t high) {
  const ServicesReport& report = ConsoleReport();
  ASSERT_TRUE(report.contains(label)) << label << " is missing from the report";
  const std::uint32_t value = report.at(label);
  EXPECT_TRUE(value >= low && value <= high)
      << label << ": " << value << ", not within " << low << " to " << high;
}

TEST(ConsoleScheduleTest, AThreadMadeReadyAtAHigherPriorityRunsBeforeTheCallerGoesOn) {
  // a and b are the main thread's marks (priority 0x30) around the call; H a thread at 0x20.
  ExpectOrders({
      {"start", "aHbc"},
      {"signal", "aHb"},
      {"wakeup", "aHb"},
      {"flag", "aHb"},
      {"delete-sema", "aHb"},
      {"delete-flag", "aHb"},
      // Started at 0x40 and not yet run, then raised to 0x20.
      {"priority", "aLb"},
      // The main thread never waits: the vertical blank, a delay's end and a timeout preempt it.
      {"vblank", "aHb"},
      {"delay-end", "aHb"},
      {"timeout", "aHb"},
      // Equal priorities take turns at waits and yields only.
      {"equal-start", "abEc"},
      {"yield", "xyxy"},
  });
  ExpectAll({
      {"release.signal", 0},
      {"release.wakeup", 0},
      {"release.flag", 0},
      {"release.delete-sema", Error(kErrorWaitDeleted)},
      {"release.delete-flag", Error(kErrorWaitDeleted)},
      {"release.vblank", 0},
      {"release.delay-end", 0},
      {"release.timeout", Error(kErrorWaitTimeout)},
  });
}

TEST(ConsoleScheduleTest, SignalsAndSetsHandOverToTheirWaitersAtOnce) {
  ExpectAll({
      // The signalled count went to the waiter: nothing is left to poll.
      {"handover.poll", Error(kErrorSemaZero)},
      {"handover.waiter", 0},
      // Released by the set, though the bits were cleared before it ran.
      {"flag-cleared.waiter", 0},
      {"flag-cleared.bits", 0x1},
      // Its clear mode took bit 0 at the set; it gets the bits as they were then.
      {"flag-clear-mode.pattern", 0x2},
      {"flag-clear-mode.waiter", 0},
      {"flag-clear-mode.bits", 0x3},
      // A 0x40 thread waits first, a 0x38 one second; one signal serves one of them.
      {"sema-fifo.first", 0},
      {"sema-fifo.second", Error(kErrorWaitTimeout)},
      {"sema-priority.first", Error(kErrorWaitTimeout)},
      {"sema-priority.second", 0},
  });
}

TEST(ConsoleScheduleTest, DelaysAndTimeoutsLastTheirMicrosecondsOnly) {
  for (const std::uint32_t asked : {0u, 1u, 100u, 1000u, 20'000u}) {
    ExpectWithin("clock.delay." + std::to_string(asked), asked, asked + kServiceSlack);
  }
  // 5000 µs asked, signalled 2000 µs on.
  ExpectAll({{"remainder.result", 0}});
  ExpectWithin("clock.remainder", 2980, 3020);
}

TEST(ConsoleScheduleTest, TheSystemTimeMovesWithTheInstructionsRun) {
  constexpr std::uint32_t kMillionInstructions = 1'000'000 / 222;  // microseconds at 222 MHz
  ExpectWithin("console.clock.million", kMillionInstructions, kMillionInstructions + kServiceSlack);
}

TEST(ConsoleScheduleTest, AThreadPausedByTheFramesTimeGoesOnWhereItStopped) {
  std::vector<Expected> expected;
  std::uint32_t x = 1;
  std::uint32_t y = 0;
  std::uint32_t table[64] = {};
  std::uint32_t calls = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    for (std::uint32_t i = 0; i < kRegisterIterations; ++i) {
      x = x * 1664525u + 1013904223u;
      y += (x >> 7) ^ i;
    }
    for (std::uint32_t i = 0; i < kMemoryIterations; ++i) {
      table[i & 63] = (table[i & 63] ^ table[(i * 7 + 3) & 63]) + i;
    }
    std::uint32_t memory = 0;
    for (std::uint32_t word : table) memory = memory * 31 + word;
    for (std::uint32_t call = 0; call < kCallsPerPass; ++call) {
      for (std::uint32_t i = 0; i < kIterationsBetweenCalls; ++i) calls = calls * 33 + (i ^ call);
    }
    const std::pair<std::string, std::uint32_t> sums[] = {
        {"registers", y}, {"memory", memory}, {"calls", calls}};
    for (const auto& [variant, sum] : sums) {
      const std::string suffix = variant + "." + std::to_string(pass);
      expected.push_back({"resume." + suffix, sum});
      // About 9.3 million cycles from a vertical blank: it ends two frames on, or three.
      ExpectWithin("console.resume." + variant + ".frames." + std::to_string(pass), 2, 3);
    }
  }
  expected.push_back({"resume.calls.backwards", 0});
  ExpectAll(expected);
  EXPECT_EQ(ConsoleRun().fault, "");
}

TEST(ConsoleScheduleTest, TheStartRoutineRunsOnAThreadThatMayWaitAndSleep) {
  ExpectAll({
      {"start.thread-id", 1},
      {"start.delay", 0},
      {"start.vblank", 0},
      {"start.sleep", 0},
  });
  // A 0x40 thread it started wakes it from its sleep.
  ExpectOrders({{"start-sleep", "sWe"}});
}

TEST(ConsoleScheduleTest, UserPrioritiesAreEightTo0x77AndAnEndedThreadStartsAgain) {
  ExpectAll({
      {"priority.create.01", Error(kErrorIllegalPriority)},
      {"priority.create.07", Error(kErrorIllegalPriority)},
      {"priority.create.08", 1},
      {"priority.create.77", 1},
      {"priority.create.78", Error(kErrorIllegalPriority)},
      {"priority.create.7f", Error(kErrorIllegalPriority)},
      {"priority.change.07", Error(kErrorIllegalPriority)},
      {"priority.change.78", Error(kErrorIllegalPriority)},
      {"restart.return", 0},
      {"restart.exit", 0},
      {"done", 1},
  });
  ExpectOrders({{"restart-return", "RR"}, {"restart-exit", "XX"}});
}

TEST(ConsoleScheduleTest, AThreadThatNeverWaitsHoldsTheConsoleAndTheRunEndsSayingSo) {
  // Beside tolvaric, whose thread is ready from the first frame and never gets a turn.
  TempFolder folder;
  folder.MakeFolder("stick/seplugins/tolvaric");
  folder.Write("stick/schedule-scenario.txt", "hog\n");
  const HostResult result =
      RunHost({"--stick", (folder / "stick").string(), "--plugin", SCHEDULE_PROBE_PRX, "--plugin",
               PluginPath("tolvaric.prx"), "--frames", "4", "--picture", "none"});
  EXPECT_EQ(result.status, kExitModuleFailed) << result.out << result.err;
  for (const std::string expected : {
           "frame 1: thread \"hog\" of schedule_probe.prx (priority 0x10) ran a whole frame's "
           "time without waiting, keeping from running the game's main thread (priority 0x20), "
           "thread \"schedule\" of schedule_probe.prx (priority 0x30), thread \"user_main\" of "
           "tolvaric.prx (priority 0x20): on the console it holds every lower-priority thread, the "
           "game's included",
           "frame 1: tolvaric.prx got no time in the frame: its thread \"user_main\" (priority "
           "0x20) was ready, but higher-priority threads took the whole frame",
       }) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  }
  EXPECT_EQ(result.out.find("schedule_probe.prx got no time"), std::string::npos)
      << "its own hog ran: the module had time\n"
      << result.out;
  EXPECT_TRUE(result.out.find("stopped by a CPU fault") == std::string::npos)
      << "the instruction limit is only the backstop\n"
      << result.out;
}

TEST(ConsoleScheduleTest, NoModuleMayDeleteStartOrChangeTheLoadersThreadForAnothersStart) {
  TempFolder folder;
  folder.MakeFolder("stick/seplugins/tolvaric");
  folder.Write("stick/schedule-scenario.txt", "meddle\n");
  const HostResult result =
      RunHost({"--stick", (folder / "stick").string(), "--plugin", SCHEDULE_PROBE_PRX, "--plugin",
               PluginPath("tolvaric.prx"), "--frames", "3", "--picture", "none"});
  EXPECT_EQ(result.status, kExitRan) << result.out << result.err;
  ExpectValues(ReadServicesReport(folder / "stick", "schedule.txt"),
               {{"meddle.delete", Error(kErrorUnknownThread)},
                {"meddle.start", Error(kErrorUnknownThread)},
                {"meddle.priority", Error(kErrorUnknownThread)}});
  EXPECT_TRUE(folder.Exists("stick/seplugins/tolvaric/tolvaric.ini"))
      << "tolvaric started after it, as the loader goes on";
}

TEST(ConsoleScheduleTest, AStartRoutineThatNeverReturnsHoldsTheBootAndEndsTheRun) {
  TempFolder folder;
  folder.MakeFolder("stick/seplugins/tolvaric");
  folder.Write("stick/schedule-scenario.txt", "hold-start\n");
  const HostResult result = RunHost({"--stick", (folder / "stick").string(), "--plugin",
                                     SCHEDULE_PROBE_PRX, "--plugin", PluginPath("tolvaric.prx"),
                                     "--start-limit", "5", "--frames", "100", "--picture", "none"});
  EXPECT_EQ(result.status, kExitModuleFailed) << result.out << result.err;
  EXPECT_NE(result.out.find("ran frames 0 to 4\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("schedule_probe.prx: \"schedule\" 1.0 loaded, but its start routine "
                            "did not return in 5 frames (--start-limit): on the console the loader "
                            "waits for it, so the boot holds and the modules after it never start"),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(folder.Exists("stick/seplugins/tolvaric/tolvaric.ini"))
      << "tolvaric's start, after it, never ran";
}

}  // namespace
