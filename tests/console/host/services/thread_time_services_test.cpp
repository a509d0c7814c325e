// Thread control, time, the controller's latch and read, the vertical-blank count and the battery,
// as native modules see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ctrl.h"
#include "console/display.h"
#include "console/errors.h"
#include "console/kernel.h"
#include "console/power.h"
#include "console/rtc.h"
#include "support/plugin_run.h"

namespace {

// Filled by thread entries, which cannot capture, and checked after the frame they ran in.
std::vector<int> gSeen;

int ExitWithSeven(SceSize, void*) {
  gSeen.push_back(sceKernelGetThreadId());
  // If sceKernelExitThread returned, the -1 after it would reach gSeen and the check after the
  // frame would fail.
  sceKernelExitThread(7);
  gSeen.push_back(-1);  // never reached
  return 0;
}

int ExitAndDelete(SceSize, void*) {
  sceKernelExitDeleteThread(0);
  return 0;
}

TEST(ThreadServices, EndingDeletingAndPriorities) {
  GuestScope scope;
  gSeen.clear();
  const SceUID exiting = sceKernelCreateThread("exit", ExitWithSeven, 30, 0x1000, 0, nullptr);
  const SceUID deleting = sceKernelCreateThread("gone", ExitAndDelete, 30, 0x1000, 0, nullptr);
  // Created only to be deleted before it starts, which is allowed, unlike deleting the started
  // one.
  const SceUID idle = sceKernelCreateThread("idle", ExitAndDelete, 30, 0x1000, 0, nullptr);
  // A braced list's elements are evaluated in order, so each call sees the state the earlier ones
  // left: the priority change is refused as dormant before the start and succeeds after it.
  const struct {
    const char* what;
    int result;
    int expected;
  } before[] = {
      {"priority 0", sceKernelChangeThreadPriority(exiting, 0), kErrorIllegalPriority},
      {"priority 128", sceKernelChangeThreadPriority(exiting, 128), kErrorIllegalPriority},
      {"priority of a thread not started", sceKernelChangeThreadPriority(exiting, 20),
       kErrorDormant},
      {"priority of an unknown thread", sceKernelChangeThreadPriority(12345, 20),
       kErrorUnknownThread},
      {"thread id outside a thread", sceKernelGetThreadId(), kErrorKernelNoContext},
      {"exit outside a thread", sceKernelExitThread(0), kErrorKernelNoContext},
      {"delete a thread never started", sceKernelDeleteThread(idle), 0},
      {"delete an unknown thread", sceKernelDeleteThread(12345), kErrorUnknownThread},
      {"start", sceKernelStartThread(exiting, 0, nullptr), 0},
      {"priority of a ready thread", sceKernelChangeThreadPriority(exiting, 20), 0},
      {"delete a ready thread", sceKernelDeleteThread(exiting), kErrorNotDormant},
      {"start the other", sceKernelStartThread(deleting, 0, nullptr), 0},
  };
  for (const auto& c : before) EXPECT_EQ(c.result, c.expected) << c.what;
  // Both started threads run in this frame: one ends by exiting with 7, the other deletes itself.
  scope.machine.RunFrame();
  EXPECT_EQ(gSeen, std::vector<int>{exiting}) << "nothing runs after the exit";
  EXPECT_EQ(sceKernelStartThread(deleting, 0, nullptr), kErrorUnknownThread)
      << "exit-and-delete removed it";
  EXPECT_EQ(sceKernelDeleteThread(exiting), 0) << "an ended thread stays until deleted";
  EXPECT_EQ(sceKernelDeleteThread(exiting), kErrorUnknownThread);
}

TEST(TimeServices, TimeFollowsTheFrameAndTheClockItsStart) {
  GuestScope scope;
  scope.machine.SetClockStart(951'782'400);  // 2000-02-29 00:00:00
  // After n whole frames the clock stands at n frames of 1001/60000 s.
  const struct {
    int frames;
    std::uint64_t micro;
  } frames[] = {{0, 0}, {1, 16683}, {600, 10'010'000}, {6000, 100'100'000}};
  // Frames run until Frame() plus one reaches the case's count. 1001/60000 s is 16683.33 µs per
  // frame, kept as 16683.
  for (const auto& f : frames) {
    while (scope.machine.Frame() + 1 < f.frames) scope.machine.RunFrame();
    EXPECT_EQ(sceKernelGetSystemTimeWide(), static_cast<std::int64_t>(f.micro)) << f.frames;
    // The low word is the wide time cut to 32 bits; 100'100'000 fits, so both agree.
    EXPECT_EQ(sceKernelGetSystemTimeLow(), static_cast<SceUInt>(f.micro)) << f.frames;
  }
  // 6000 frames are 100.1 s.
  std::int32_t seconds = 0;
  // Start seconds plus 100.1 s, dropping the fraction: 951'782'400 + 100 = 951'782'500.
  EXPECT_EQ(sceKernelLibcTime(&seconds), 951'782'500);
  EXPECT_EQ(seconds, 951'782'500);
  std::uint64_t tick = 0;
  EXPECT_EQ(sceRtcGetCurrentTick(&tick), 0);
  // The tick counts microseconds: the start's seconds added to a fixed count of days in seconds,
  // scaled by a million, plus the 100'100'000 µs elapsed.
  EXPECT_EQ(tick, (719'162ull * 86'400 + 951'782'400) * 1'000'000 + 100'100'000);
  ScePspDateTime date{};
  EXPECT_EQ(sceRtcGetCurrentClockLocalTime(&date), 0);
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29);
  // From a start at midnight, 100.1 s is 1 minute, 40 seconds and 100'000 µs.
  EXPECT_EQ(date.minute, 1);
  EXPECT_EQ(date.second, 40);
  EXPECT_EQ(date.microsecond, 100'000u);
  EXPECT_EQ(sceRtcGetCurrentTick(nullptr), kErrorIllegalAddress);
  EXPECT_EQ(sceRtcGetCurrentClockLocalTime(nullptr), kErrorIllegalAddress);
  EXPECT_EQ(sceDisplayGetVcount(), 5999);
}

TEST(ControllerServices, TheLatchCollectsPressesAndReleasesUntilRead) {
  GuestScope scope;
  // One entry per frame, clamped at the fifth: no buttons, Cross, Cross and L, L, then none for
  // every later frame.
  const ButtonSet script[] = {0, kButtonCross, kButtonCross | kButtonL, kButtonL, 0};
  scope.machine.SetInput([&](int frame) { return script[std::min(frame, 4)]; });
  for (int frame = 0; frame < 4; ++frame) scope.machine.RunFrame();
  SceCtrlLatch latch{};
  // Four frames were sampled since the start. Cross was pressed and let go and L pressed and still
  // held, so made holds both and broken only Cross.
  EXPECT_EQ(sceCtrlPeekLatch(&latch), 4);
  EXPECT_EQ(latch.made, kButtonCross | kButtonL);
  EXPECT_EQ(latch.broken, kButtonCross);
  EXPECT_EQ(latch.pressed, kButtonL);
  EXPECT_EQ(latch.released, ~kButtonL);
  EXPECT_EQ(sceCtrlReadLatch(&latch), 4) << "peeking kept it";
  scope.machine.RunFrame();
  // The read cleared the latch; the fifth frame's sample lets L go, so one sample with L broken.
  EXPECT_EQ(sceCtrlReadLatch(&latch), 1);
  EXPECT_EQ(latch.made, 0u);
  EXPECT_EQ(latch.broken, kButtonL);
  EXPECT_EQ(sceCtrlPeekLatch(nullptr), kErrorIllegalArgument);
  ControllerSample sample{};
  // Called from the test rather than a thread, a read has nothing that can wait, so it is refused.
  EXPECT_EQ(sceCtrlReadBufferPositive(&sample, 1), kErrorKernelNoContext) << "no thread to wait";
}

std::vector<std::uint32_t> gReads;

int ReadTwice(SceSize, void*) {
  ControllerSample sample{};
  for (int i = 0; i < 2; ++i) {
    gReads.push_back(static_cast<std::uint32_t>(sceCtrlReadBufferPositive(&sample, 1)));
    gReads.push_back(sample.buttons);
  }
  return 0;
}

TEST(ControllerServices, AReadWaitsForTheNextVerticalBlanksSample) {
  GuestScope scope;
  gReads.clear();
  // Each frame's buttons equal its number, so a sample's buttons show which frame took it.
  scope.machine.SetInput([](int frame) { return static_cast<ButtonSet>(frame); });
  const SceUID id = sceKernelCreateThread("read", ReadTwice, 30, 0x1000, 0, nullptr);
  ASSERT_EQ(sceKernelStartThread(id, 0, nullptr), 0);
  for (int frame = 0; frame < 3; ++frame) scope.machine.RunFrame();
  // Each read returns 1 sample; the buttons 1 then 2 show that each read waited for a new vertical
  // blank's sample rather than returning one already taken.
  EXPECT_EQ(gReads, (std::vector<std::uint32_t>{1, 1, 1, 2}));
}

TEST(PowerServices, TheBatteryIsWhatTheRunSets) {
  GuestScope scope;
  const struct {
    int percent;
    bool online;
    int charging;
  } cases[] = {{100, false, 0}, {40, false, 0}, {40, true, 1}, {100, true, 0}};
  for (const auto& c : cases) {
    // In these cases charging is 1 only for 40 percent online; at 100 percent online it stays 0.
    scope.machine.power() = {c.percent, c.online};
    EXPECT_EQ(scePowerGetBatteryLifePercent(), c.percent);
    EXPECT_EQ(scePowerIsPowerOnline(), c.online ? 1 : 0);
    EXPECT_EQ(scePowerIsBatteryCharging(), c.charging) << c.percent << " " << c.online;
  }
}

}  // namespace
