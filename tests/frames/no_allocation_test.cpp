// A warm frame allocates nothing: 1,000 frames with both plug-ins and the foreground program are
// run under a counting allocator, which must count no allocation at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "foreground.h"
#include "machine.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// Frames where the overlay is shown and effects slide in and out: R in frame 1, then R or L held
// so a slide runs in most frames.
ButtonSet Buttons(int frame) {
  if (frame < 200) return frame == 1 ? kButtonR : ButtonSet{0};
  return (frame / 61) % 2 == 0 ? kButtonR : kButtonL;
}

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
    ASSERT_NE(machine.LoadModule(PluginPath(module)).module, nullptr) << module;
  }
  while (machine.Frame() < 200) machine.RunFrame();
  allocations = 0;
  counting = true;
  for (int frame = 0; frame < 1000; ++frame) machine.RunFrame();
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}

TEST(WarmFrames, AllocateNothingWithConsoleModules) {
  ExpectNoAllocationInWarmFrames("tolvaric.prx", "quorrant.prx");
}

TEST(WarmFrames, AllocateNothingWithNativeModules) {
  ExpectNoAllocationInWarmFrames("tolvaric.so", "quorrant.so");
}

}  // namespace
