/*
 * Starts guest threads on a scope's machine and checks how the scheduler runs them. Lower priority
 * numbers run first, equal priorities in the order they were created, and each thread runs until
 * it waits for vblank. Threads get host-sized stacks, bad requests return negative codes, and
 * Shutdown ends parked threads. Twenty-five plugin machines also boot, run and shut down in turn
 * within one process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "console/display.h"
#include "console/errors.h"
#include "console/kernel.h"
#include "output/screen_cells.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

// Each recording thread appends its priority here every time it runs.
std::vector<int> gRuns;

// Records its priority (passed as its argument) once per frame.
int RecordingThread(SceSize, void* argument) {
  int priority;
  // The argument is read with memcpy, which needs no alignment in the argument buffer.
  std::memcpy(&priority, argument, sizeof priority);
  for (;;) {
    gRuns.push_back(priority);
    // Blocks until the next frame. The loop never returns, so these threads stay live until
    // shutdown.
    sceDisplayWaitVblankStart();
  }
}

SceUID StartRecorder(int priority, int stackSize = 0x1000) {
  const SceUID id =
      sceKernelCreateThread("recorder", RecordingThread, priority, stackSize, 0, nullptr);
  EXPECT_GE(id, 0);
  EXPECT_EQ(sceKernelStartThread(id, sizeof priority, &priority), 0);
  return id;
}

TEST(Scheduler, ThreadsRunOneAtATimeByPriorityOncePerFrame) {
  gRuns.clear();
  GuestScope scope;
  StartRecorder(40);
  StartRecorder(24);
  StartRecorder(32);
  StartRecorder(24);  // equal priority: the one created first runs first
  EXPECT_TRUE(gRuns.empty()) << "threads run in frames, not when started";
  scope.machine.RunFrameUntilVblank();
  // One run each, by priority: both 24s, in the order they were created, then 32, then 40.
  EXPECT_EQ(gRuns, (std::vector<int>{24, 24, 32, 40}));
  scope.machine.Vblank();
  for (int frame = 0; frame < 8; ++frame) scope.machine.RunFrame();
  // Four entries from the first frame plus four in each of eight frames gives 36.
  EXPECT_EQ(gRuns.size(), 36u);
}

int DeepStackThread(SceSize, void*) {
  // A 64 KiB buffer on a thread that asked for 4096 bytes, so the host must give it a larger
  // stack.
  char buffer[64 * 1024];
  // Pads the digit 7 with zeros to 65535 characters. The last character before the terminator, at
  // index sizeof − 2, is therefore '7'.
  std::snprintf(buffer, sizeof buffer, "%0*d", static_cast<int>(sizeof buffer) - 1, 7);
  gRuns.push_back(buffer[sizeof buffer - 2] - '0');
  return 0;
}

TEST(Scheduler, AThreadAskingForASmallStackGetsWhatTheHostNeeds) {
  gRuns.clear();
  GuestScope scope;
  const SceUID id = sceKernelCreateThread("small", DeepStackThread, 24, 4096, 0, nullptr);
  ASSERT_EQ(sceKernelStartThread(id, 0, nullptr), 0);
  scope.machine.RunFrame();
  EXPECT_EQ(gRuns, std::vector<int>{7});
  // The thread returned in its first frame, so none are left.
  EXPECT_EQ(scope.machine.scheduler().LiveThreadCount(), 0u);
}

TEST(Scheduler, BadThreadRequestsFailWithNegativeResults) {
  GuestScope scope;
  // A null entry, priority 0 and stack size 0 are each refused with their own code.
  EXPECT_EQ(sceKernelCreateThread("x", nullptr, 32, 4096, 0, nullptr), kErrorIllegalAddress);
  EXPECT_EQ(sceKernelCreateThread("x", DeepStackThread, 0, 4096, 0, nullptr),
            kErrorIllegalPriority);
  EXPECT_EQ(sceKernelCreateThread("x", DeepStackThread, 32, 0, 0, nullptr), kErrorIllegalStackSize);
  EXPECT_EQ(sceKernelStartThread(12345, 0, nullptr), kErrorUnknownThread);
  const SceUID id = sceKernelCreateThread("x", DeepStackThread, 32, 4096, 0, nullptr);
  ASSERT_EQ(sceKernelStartThread(id, 0, nullptr), 0);
  // A thread that has already started is no longer dormant and cannot be started again.
  EXPECT_EQ(sceKernelStartThread(id, 0, nullptr), kErrorNotDormant);
  EXPECT_EQ(sceDisplayWaitVblankStart(), kErrorKernelNoContext)
      << "the loader has no thread to block";
}

TEST(Scheduler, ShuttingDownEndsParkedThreads) {
  gRuns.clear();
  auto scope = std::make_unique<GuestScope>();
  StartRecorder(30);
  StartRecorder(31);
  scope->machine.RunFrame();
  EXPECT_EQ(scope->machine.scheduler().LiveThreadCount(), 2u);
  // The two recorders are parked in their vblank wait. Shutdown must end them, even though their
  // loops never return.
  scope->machine.Shutdown();
  EXPECT_EQ(scope->machine.scheduler().LiveThreadCount(), 0u);
}

TEST(Scheduler, ManyMachinesBootRunAndShutDownInOneProcess) {
  // Twenty-five full boots in one process: state left over from one run would show up in a later
  // run's picture.
  for (int run = 0; run < 25; ++run) {
    TempFolder stick;
    stick.MakeFolder("seplugins/tolvaric");
    PluginRun plugins(stick.path());
    // Each run moves the code cursor, which start-up never resets: a module that kept its state
    // would show the cursor on the second digit.
    plugins.Hold(1, kButtonR);
    plugins.Hold(2, kButtonRight);
    plugins.Load("tolvaric.so");
    const host::Picture shown = plugins.RunThrough(1);
    // The same cell is compared in every run, so a cursor carried over from an earlier run would
    // change its background.
    EXPECT_EQ(CellBackground(shown, 6, 1), 0xFF0000u) << "run " << run;
    plugins.RunThrough(3);
    // Each run writes a settings file of the same 28-byte size.
    EXPECT_EQ(stick.Read("seplugins/tolvaric/tolvaric.ini").size(), 28u);
  }
}

}  // namespace
