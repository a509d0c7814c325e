// A warm frame allocates nothing: 1,000 frames with both plug-ins and the foreground program are
// run under a counting allocator, which must count no allocation at all.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "run/foreground.h"
#include "runner/run/heap_counter.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

// Frames where the overlay is shown and effects slide in and out: R in frame 1, then R or L held
// so a slide runs in most frames.
ButtonSet Buttons(int frame) {
  if (frame < 200) return frame == 1 ? kButtonR : ButtonSet{0};
  return (frame / 61) % 2 == 0 ? kButtonR : kButtonL;
}

// A whole round of R and L after frame 200: the counted frames take no path that has not run
// before, so the core translates no code for the first time (which allocates).
constexpr int kWarmFrames = 200 + 2 * 61;

void ExpectNoAllocationInWarmFrames(const char* tolvaric, const char* quorrant) {
  SCOPED_TRACE(tolvaric);
  TempFolder stick;
  stick.MakeFolder("seplugins/tolvaric");
  host::Machine machine;
  machine.InsertStick(stick.path());
  ForegroundProgram foreground(TestPattern());
  foreground.Boot(machine);
  machine.SetForeground([&foreground](host::Machine& m) { foreground.DrawFrame(m); });
  machine.SetInput(Buttons);
  for (const char* module : {tolvaric, quorrant}) {
    ASSERT_NE(machine.LoadModule(PluginPath(module), host::NativeModules::kAllowed).module, nullptr)
        << module;
  }
  while (machine.Frame() < kWarmFrames) machine.RunFrame();
  heap_counter::Start();
  for (int frame = 0; frame < 1000; ++frame) machine.RunFrame();
  EXPECT_EQ(heap_counter::Stop(), 0);
}

TEST(WarmFrames, AllocateNothingWithConsoleModules) {
  ExpectNoAllocationInWarmFrames("tolvaric.prx", "quorrant.prx");
}

TEST(WarmFrames, AllocateNothingWithNativeModules) {
  ExpectNoAllocationInWarmFrames("tolvaric.so", "quorrant.so");
}

}  // namespace
