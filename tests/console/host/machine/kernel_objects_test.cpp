// Semaphores, event flags, sleep and wakeup, as native threads see them: waits end on the change
// that satisfies them, in priority order, on timeout after whole frames, or when the object goes;
// and every object is bounded and ends with its module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/display.h"
#include "console/errors.h"
#include "console/kernel.h"
#include "support/plugin_run.h"

namespace {

// Results the guest threads record in the order they run, as "what=result". The tests compare them
// after each frame.
std::vector<std::string> gEvents;
// Id of the semaphore or event flag that the thread entries below use. Each test sets it before
// starting threads.
SceUID gObject = 0;

void Note(const std::string& what, int result) {
  gEvents.push_back(what + "=" + std::to_string(result));
}

// Creates a thread with a 0x1000 stack and no argument, then starts it. It only runs once the
// machine runs a frame.
SceUID Start(SceKernelThreadEntry entry, int priority) {
  const SceUID id = sceKernelCreateThread("t", entry, priority, 0x1000, 0, nullptr);
  EXPECT_EQ(sceKernelStartThread(id, 0, nullptr), 0);
  return id;
}

int WaitOneForever(SceSize, void*) {
  Note("wait", sceKernelWaitSema(gObject, 1, nullptr));
  return 0;
}

int WaitTwoFrames(SceSize, void*) {
  // The timeout is passed by pointer. The kernel writes the time left back into it, which the test
  // expects to be 0 after a timeout.
  SceUInt timeout = 2 * 16683;
  Note("wait", sceKernelWaitSema(gObject, 1, &timeout));
  Note("left", static_cast<int>(timeout));
  return 0;
}

int SignalOnce(SceSize, void*) {
  Note("signal", sceKernelSignalSema(gObject, 1));
  return 0;
}

TEST(KernelObjects, ASemaphoreWaitEndsBySignalTimeoutOrDeletion) {
  GuestScope scope;
  gEvents.clear();
  // Initial count 0 and maximum 1, so the first wait has nothing to take and blocks.
  gObject = sceKernelCreateSema("s", 0, 0, 1, nullptr);
  ASSERT_GT(gObject, 0);
  Start(WaitOneForever, 30);
  scope.machine.RunFrame();
  EXPECT_TRUE(gEvents.empty()) << "nothing to take: it waits";
  Start(SignalOnce, 40);
  // The priority-40 signaller runs in this frame. Its signal wakes the priority-30 waiter, which
  // records before the signaller goes on. That is why wait=0 comes before signal=0.
  scope.machine.RunFrameUntilVblank();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"wait=0", "signal=0"}))
      << "the signal hands the count over, and the waiter, of higher priority, runs before the "
         "signaller goes on";
  // Finishes the frame that RunFrameUntilVblank left open, before the next RunFrame.
  scope.machine.Vblank();

  gEvents.clear();
  Start(WaitTwoFrames, 30);
  // No result during the first two frames: the wait times out only in the third.
  for (int frame = 0; frame < 2; ++frame) scope.machine.RunFrame();
  EXPECT_TRUE(gEvents.empty());
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents,
            (std::vector<std::string>{"wait=" + std::to_string(kErrorWaitTimeout), "left=0"}));

  gEvents.clear();
  // The count went back to 0 when the first waiter took it, so this wait blocks as well.
  Start(WaitOneForever, 30);
  scope.machine.RunFrame();
  // Deleting the semaphore ends the pending wait, and the waiter reports kErrorWaitDeleted in the
  // next frame.
  EXPECT_EQ(sceKernelDeleteSema(gObject), 0);
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"wait=" + std::to_string(kErrorWaitDeleted)}));
}

TEST(KernelObjects, SemaphoreCountsAndIdsAreChecked) {
  GuestScope scope;
  // Initial count 1 and maximum 2. The cases below must run in order.
  const SceUID sema = sceKernelCreateSema("s", 0, 1, 2, nullptr);
  // Braced initializers are evaluated in order, so each call sees the count the one before left
  // behind. The count goes 1, 0, 2, 0.
  const struct {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"create with max 0", sceKernelCreateSema("s", 0, 0, 0, nullptr), kErrorIllegalCount},
      {"create with init above max", sceKernelCreateSema("s", 0, 3, 2, nullptr),
       kErrorIllegalCount},
      {"create with a negative init", sceKernelCreateSema("s", 0, -1, 2, nullptr),
       kErrorIllegalCount},
      {"create without a name", sceKernelCreateSema(nullptr, 0, 0, 1, nullptr),
       kErrorIllegalAddress},
      {"poll one of one", sceKernelPollSema(sema, 1), 0},
      {"poll one of none", sceKernelPollSema(sema, 1), kErrorSemaZero},
      {"poll zero", sceKernelPollSema(sema, 0), kErrorIllegalCount},
      {"poll above max", sceKernelPollSema(sema, 3), kErrorIllegalCount},
      {"signal two", sceKernelSignalSema(sema, 2), 0},
      {"signal past max", sceKernelSignalSema(sema, 1), kErrorSemaOverflow},
      {"signal zero", sceKernelSignalSema(sema, 0), kErrorIllegalCount},
      {"poll two of two", sceKernelPollSema(sema, 2), 0},
      {"wait outside a thread", sceKernelWaitSema(sema, 1, nullptr), kErrorCannotWait},
      {"poll an unknown id", sceKernelPollSema(12345, 1), kErrorUnknownSema},
      {"signal an unknown id", sceKernelSignalSema(12345, 1), kErrorUnknownSema},
      {"delete", sceKernelDeleteSema(sema), 0},
      {"delete again", sceKernelDeleteSema(sema), kErrorUnknownSema},
      {"a flag is no semaphore", sceKernelPollSema(sceKernelCreateEventFlag("f", 0, 1, nullptr), 1),
       kErrorUnknownSema},
  };
  // All calls have already run while the array was built. This loop only compares their results.
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// Each case creates a flag with the pattern and polls it once with the given bits and mode. It
// then polls with every bit under OR to read what remains. When nothing remains, that poll fails
// with the condition error, so an after value of 0 is checked through the error instead.
TEST(KernelObjects, EventFlagModesMatchAndClearAsAsked) {
  GuestScope scope;
  const struct {
    const char* what;
    SceUInt pattern;
    SceUInt bits;
    int mode;
    int expected;
    SceUInt after;
  } cases[] = {
      {"AND, all set", 0b0110, 0b0110, kEventWaitAnd, 0, 0b0110},
      {"AND, one missing", 0b0100, 0b0110, kEventWaitAnd, kErrorEventFlagCondition, 0b0100},
      {"OR, one set", 0b0100, 0b0110, kEventWaitOr, 0, 0b0100},
      {"OR, none set", 0b1000, 0b0110, kEventWaitOr, kErrorEventFlagCondition, 0b1000},
      {"AND with clear", 0b1110, 0b0110, kEventWaitAnd | kEventWaitClear, 0, 0b1000},
      {"OR with clear all", 0b1110, 0b0010, kEventWaitOr | kEventWaitClearAll, 0, 0},
      {"no clear when unmet", 0b1000, 0b0110, kEventWaitOr | kEventWaitClearAll,
       kErrorEventFlagCondition, 0b1000},
      {"no bits", 0b1111, 0, kEventWaitOr, kErrorEventFlagIllegalPattern, 0b1111},
      {"unknown mode", 0b1111, 1, 0x40, kErrorIllegalMode, 0b1111},
      {"both clears", 0b1111, 1, kEventWaitClear | kEventWaitClearAll, kErrorIllegalMode, 0b1111},
  };
  for (const auto& c : cases) {
    const SceUID flag = sceKernelCreateEventFlag("f", 0, c.pattern, nullptr);
    // A sentinel value, read only when the poll succeeds, since the bits it writes are checked
    // only on success.
    SceUInt seen = 0xDEAD;
    EXPECT_EQ(sceKernelPollEventFlag(flag, c.bits, c.mode, &seen), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(seen, c.pattern) << c.what << ": the bits before clearing";
    }
    SceUInt now = 0;
    EXPECT_EQ(sceKernelPollEventFlag(flag, 0xFFFFFFFF, kEventWaitOr, &now),
              c.after == 0 ? kErrorEventFlagCondition : 0)
        << c.what;
    if (c.after != 0) {
      EXPECT_EQ(now, c.after) << c.what;
    }
  }
  const SceUID flag = sceKernelCreateEventFlag("f", 0, 0b1111, nullptr);
  // Clear keeps only the bits given: 0b1111 & 0b0101 = 0b0101. Setting 0b1000 then makes 0b1101.
  EXPECT_EQ(sceKernelClearEventFlag(flag, 0b0101), 0) << "keeps the bits given";
  EXPECT_EQ(sceKernelSetEventFlag(flag, 0b1000), 0);
  SceUInt bits = 0;
  EXPECT_EQ(sceKernelPollEventFlag(flag, 0xFFFFFFFF, kEventWaitOr, &bits), 0);
  EXPECT_EQ(bits, 0b1101u);
  EXPECT_EQ(sceKernelSetEventFlag(12345, 1), kErrorUnknownEventFlag);
  EXPECT_EQ(sceKernelClearEventFlag(12345, 1), kErrorUnknownEventFlag);
  EXPECT_EQ(sceKernelDeleteEventFlag(flag), 0);
  EXPECT_EQ(sceKernelDeleteEventFlag(flag), kErrorUnknownEventFlag);
}

// Waits for bit 0 (value 1) under AND and clears it when woken. It records the result and the bits
// it saw.
int WaitForBitOne(SceSize, void*) {
  SceUInt bits = 0;
  Note("flag", sceKernelWaitEventFlag(gObject, 1, kEventWaitAnd | kEventWaitClear, &bits, nullptr));
  Note("bits", static_cast<int>(bits));
  return 0;
}

TEST(KernelObjects, EventFlagWaitersWakeByPriorityAndAloneUnlessMultipleAreAllowed) {
  GuestScope scope;
  gEvents.clear();
  gObject = sceKernelCreateEventFlag("single", 0, 0, nullptr);
  Start(WaitForBitOne, 40);
  // The priority-30 thread runs first and blocks. The priority-40 thread then finds the flag
  // already has a waiter, so its wait fails at once and leaves bits at 0.
  Start(WaitForBitOne, 30);
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents, (std::vector<std::string>{
                         "flag=" + std::to_string(kErrorEventFlagMultipleWaiters), "bits=0"}))
      << "the second waiter of a single-waiter flag fails";

  gEvents.clear();
  // This flag allows multiple waiters, so both threads block.
  gObject = sceKernelCreateEventFlag("multi", kEventFlagWaitMultiple, 0, nullptr);
  Start(WaitForBitOne, 40);
  Start(WaitForBitOne, 30);
  scope.machine.RunFrame();
  // Set from outside any thread. The priority-30 waiter wakes in the next frame, sees 0b11 and
  // clears bit 0. That leaves 0b10, which does not meet the other waiter's condition.
  EXPECT_EQ(sceKernelSetEventFlag(gObject, 0b11), 0);
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"flag=0", "bits=3"}))
      << "the priority-30 waiter takes bit one and clears it; the other waits on";
  // Setting bit 0 again wakes the remaining waiter, which brings the events to four.
  EXPECT_EQ(sceKernelSetEventFlag(gObject, 1), 0);
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents.size(), 4u);
}

int SleepTwice(SceSize, void*) {
  Note("sleep", sceKernelSleepThread());
  Note("sleep", sceKernelSleepThread());
  return 0;
}

TEST(KernelObjects, SleepEndsOnceForEachWakeup) {
  GuestScope scope;
  gEvents.clear();
  const SceUID sleeper = Start(SleepTwice, 30);
  // The wakeup is counted before the thread has run, so its first sleep returns at once in the
  // next frame.
  EXPECT_EQ(sceKernelWakeupThread(sleeper), 0) << "a wakeup before the sleep is kept";
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"sleep=0"}));
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents.size(), 1u) << "the second sleep waits";
  EXPECT_EQ(sceKernelWakeupThread(sleeper), 0);
  scope.machine.RunFrame();
  EXPECT_EQ(gEvents.size(), 2u);
  // The thread returned after its second sleep and is dormant now, so it cannot be woken.
  EXPECT_EQ(sceKernelWakeupThread(sleeper), kErrorDormant) << "it has ended";
  EXPECT_EQ(sceKernelWakeupThread(12345), kErrorUnknownThread);
  // The test body is not a guest thread, so it has no context to sleep in.
  EXPECT_EQ(sceKernelSleepThread(), kErrorKernelNoContext);
}

TEST(KernelObjects, TheTableIsBoundedAndObjectsEndWithTheirModule) {
  GuestScope scope;
  // Fills the whole table with semaphores belonging to the scope's module.
  for (std::size_t i = 0; i < host::KernelObjects::kMaxObjects; ++i) {
    ASSERT_GT(sceKernelCreateSema("s", 0, 0, 1, nullptr), 0);
  }
  EXPECT_EQ(sceKernelCreateSema("s", 0, 0, 1, nullptr), kErrorNoMemory);
  // Event flags come from the same full table.
  EXPECT_EQ(sceKernelCreateEventFlag("f", 0, 0, nullptr), kErrorNoMemory);

  host::Module other;
  SceUID theirs = 0;
  {
    // Calls inside this scope count as coming from another module, with no thread.
    host::ScopedContext context({&scope.machine, &other, nullptr});
    EXPECT_EQ(sceKernelCreateSema("s", 0, 0, 1, nullptr), kErrorNoMemory) << "one table for all";
  }
  const host::Module* owner = &scope.module;
  // Removing the owner's objects returns all kMaxObjects of them, which frees the whole table.
  EXPECT_EQ(scope.machine.kernelObjects().RemoveObjectsOf(owner).size(),
            host::KernelObjects::kMaxObjects);
  {
    host::ScopedContext context({&scope.machine, &other, nullptr});
    theirs = sceKernelCreateSema("s", 0, 0, 1, nullptr);
    EXPECT_GT(theirs, 0) << "room again once the module's objects are gone";
  }
  // Back in the scope's own context, the other module's semaphore is still reachable by id. With a
  // count of 0, polling it gives kErrorSemaZero.
  EXPECT_EQ(sceKernelPollSema(theirs, 1), kErrorSemaZero);
}

}  // namespace
