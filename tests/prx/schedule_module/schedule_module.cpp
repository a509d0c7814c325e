// A module that checks how the console schedules its threads and keeps its time: which thread runs
// when a service makes another ready, how semaphores and flags hand over, how long delays and
// timeouts last, and that a thread paused by the frame's time goes on where it stopped. Writes one
// "label value" line per result to ms0:/schedule.txt (the value in hex); a case's order is the
// string of marks its threads left, as the label "order.CASE.MARKS". Built both as a console module
// and as a native twin: "clock." values may differ between the two by a few service costs, and
// "console." lines are written by the console build alone. With "hog" in
// ms0:/schedule-scenario.txt it instead starts a thread that never waits; with "hold-start" its
// start routine never returns; with "meddle" it reaches for the next module's start thread.
#include "../probe_report.h"
#include "../probe_scenario.h"
#include "console/c_library.h"
#include "console/display.h"
#include "console/io.h"
#include "console/kernel.h"
#include "console/module.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "schedule", 0, 1, 0);

namespace {

constexpr int kMainPriority = 0x30;
constexpr int kHighPriority = 0x20;
constexpr int kMiddlePriority = 0x38;
constexpr int kLowPriority = 0x40;
constexpr int kHogPriority = 0x10;

constexpr SceUInt kSettle = 1000;  // lets every ready thread reach its wait
constexpr SceUInt kLongTimeout = 100'000;
constexpr SceUInt kShortTimeout = 20'000;
// Service calls a spinning main thread makes at most: more than two frames of the console's clock.
constexpr int kSpinCalls = 40'000;

ProbeReport<4096> report;

void Line(const char* label, unsigned value) { report.Line(label, value); }
void Line(const char* label, int value) { report.Line(label, value); }
void WriteReport() { report.Write("ms0:/schedule.txt"); }

char marks[24];
int markCount = 0;

void Mark(char mark) {
  if (markCount + 1 >= static_cast<int>(sizeof marks)) return;
  marks[markCount++] = mark;
  marks[markCount] = '\0';
}

void ClearMarks() {
  markCount = 0;
  marks[0] = '\0';
}

void MarksLine(const char* name) {
  char label[64];
  snprintf(label, sizeof label, "order.%s.%s", name, marks);
  Line(label, 1);
}

// What a worker thread does, then marks: it leaves its result and sets `done` last.
enum class Job {
  kMark,
  kWaitSema,
  kWaitFlag,
  kSleep,
  kWaitVblank,
  kDelay,
  kDelayThenSignal,
  kYield,
  kWake,
  kExit
};
struct Task {
  Job job = Job::kMark;
  char mark = 0;
  SceUID object = 0;    // the semaphore, flag or thread the job is on
  SceUInt timeout = 0;  // of a wait (0: none), or a delay's microseconds
  SceUInt bits = 0;
  int mode = kEventWaitOr;
  int result = 0;
  SceUInt outBits = 0;
  bool done = false;
};

int Worker(SceSize, void* argument) {
  Task& task = **static_cast<Task**>(argument);
  SceUInt timeout = task.timeout;
  SceUInt* limit = task.timeout != 0 ? &timeout : nullptr;
  switch (task.job) {
    case Job::kMark:
      break;
    case Job::kWaitSema:
      task.result = sceKernelWaitSema(task.object, 1, limit);
      break;
    case Job::kWaitFlag:
      task.result = sceKernelWaitEventFlag(task.object, task.bits, task.mode, &task.outBits, limit);
      break;
    case Job::kSleep:
      task.result = sceKernelSleepThread();
      break;
    case Job::kWaitVblank:
      task.result = sceDisplayWaitVblankStart();
      break;
    case Job::kDelay:
      task.result = sceKernelDelayThread(task.timeout);
      break;
    case Job::kDelayThenSignal:
      sceKernelDelayThread(task.timeout);
      task.result = sceKernelSignalSema(task.object, 1);
      break;
    case Job::kYield:
      Mark(task.mark);
      task.result = sceKernelDelayThread(0);
      break;
    case Job::kWake:
      // Marked first: the woken thread may run before the wakeup returns.
      Mark(task.mark);
      task.result = sceKernelWakeupThread(task.object);
      task.done = true;
      return 0;
    case Job::kExit:
      Mark(task.mark);
      task.done = true;
      sceKernelExitThread(0);
      break;
  }
  Mark(task.mark);
  task.done = true;
  return 0;
}

// Workers' tasks live here, not on the main thread's stack, so a worker that outlasts its case
// cannot write into a later one's frame.
Task tasks[48];
int taskCount = 0;

Task& NewTask(const Task& task) {
  Task& slot = tasks[taskCount++ % 48];
  slot = task;
  return slot;
}

int StartTask(SceUID thread, Task& task) {
  task.done = false;
  Task* pointer = &task;
  return sceKernelStartThread(thread, sizeof pointer, &pointer);
}

SceUID Spawn(Task& task, int priority) {
  const SceUID thread = sceKernelCreateThread("worker", Worker, priority, 0x1000, 0, nullptr);
  StartTask(thread, task);
  return thread;
}

void Settle() { sceKernelDelayThread(kSettle); }

void Join(const Task& task) {
  for (int i = 0; i < 200 && !task.done; ++i) sceKernelDelayThread(kSettle);
}

// Calls a service until the task is done, never waiting: only a preemption lets the task run.
void Spin(const Task& task) {
  for (int i = 0; i < kSpinCalls && !task.done; ++i) sceKernelGetSystemTimeLow();
}

Task waker{Job::kWake, 'W'};

void StartThread() {
  const SceUID self = sceKernelGetThreadId();
  Line("start.thread-id", self > 0 ? 1 : self);
  Line("start.delay", sceKernelDelayThread(1000));
  Line("start.vblank", sceDisplayWaitVblankStart());
  ClearMarks();
  waker.object = self;
  Spawn(waker, kLowPriority);
  Mark('s');
  Line("start.sleep", sceKernelSleepThread());
  Mark('e');
  MarksLine("start-sleep");
}

void Orders() {
  ClearMarks();
  Task& high = NewTask({Job::kMark, 'H'});
  Mark('a');
  Spawn(high, kHighPriority);
  Mark('b');
  Settle();
  Join(high);
  Mark('c');
  MarksLine("start");

  // An equal priority waits for the caller to yield.
  ClearMarks();
  Task& equal = NewTask({Job::kMark, 'E'});
  Mark('a');
  Spawn(equal, kMainPriority);
  Mark('b');
  sceKernelDelayThread(0);
  Mark('c');
  Join(equal);
  MarksLine("equal-start");

  ClearMarks();
  Task& low = NewTask({Job::kMark, 'L'});
  const SceUID lowThread = Spawn(low, kLowPriority);
  Mark('a');
  sceKernelChangeThreadPriority(lowThread, kHighPriority);
  Mark('b');
  Join(low);
  MarksLine("priority");

  ClearMarks();
  Task& x = NewTask({Job::kYield, 'x'});
  Task& y = NewTask({Job::kYield, 'y'});
  Spawn(x, kLowPriority);
  Spawn(y, kLowPriority);
  Join(x);
  Join(y);
  MarksLine("yield");
}

// A high-priority thread waits; the main thread releases it between two marks.
enum class Release { kSignal, kWakeup, kSetFlag, kDeleteSema, kDeleteFlag };

void Releases() {
  const struct {
    const char* name;
    Job wait;
    Release release;
  } cases[] = {
      {"signal", Job::kWaitSema, Release::kSignal},
      {"wakeup", Job::kSleep, Release::kWakeup},
      {"flag", Job::kWaitFlag, Release::kSetFlag},
      {"delete-sema", Job::kWaitSema, Release::kDeleteSema},
      {"delete-flag", Job::kWaitFlag, Release::kDeleteFlag},
  };
  for (const auto& release : cases) {
    const SceUID sema = sceKernelCreateSema("sema", 0, 0, 1, nullptr);
    const SceUID flag = sceKernelCreateEventFlag("flag", 0, 0, nullptr);
    Task& task = NewTask({release.wait, 'H'});
    task.object = release.wait == Job::kWaitSema ? sema : flag;
    task.timeout = release.wait == Job::kSleep ? 0 : kLongTimeout;
    task.bits = 1;
    const SceUID thread = Spawn(task, kHighPriority);
    Settle();
    ClearMarks();
    Mark('a');
    switch (release.release) {
      case Release::kSignal:
        sceKernelSignalSema(sema, 1);
        break;
      case Release::kWakeup:
        sceKernelWakeupThread(thread);
        break;
      case Release::kSetFlag:
        sceKernelSetEventFlag(flag, 1);
        break;
      case Release::kDeleteSema:
        sceKernelDeleteSema(sema);
        break;
      case Release::kDeleteFlag:
        sceKernelDeleteEventFlag(flag);
        break;
    }
    Mark('b');
    Join(task);
    MarksLine(release.name);
    char label[48];
    snprintf(label, sizeof label, "release.%s", release.name);
    Line(label, task.result);
    sceKernelDeleteSema(sema);
    sceKernelDeleteEventFlag(flag);
  }
}

// A high-priority thread's wait ends with time while the main thread runs without waiting.
void TimedReleases() {
  const SceUID sema = sceKernelCreateSema("sema", 0, 0, 1, nullptr);
  const struct {
    const char* name;
    Job job;
  } cases[] = {
      {"vblank", Job::kWaitVblank}, {"delay-end", Job::kDelay}, {"timeout", Job::kWaitSema}};
  for (const auto& timed : cases) {
    Task& task = NewTask({timed.job, 'H', sema, 2000});
    ClearMarks();
    Spawn(task, kHighPriority);
    Mark('a');
    Spin(task);
    Mark('b');
    Join(task);
    MarksLine(timed.name);
    char label[48];
    snprintf(label, sizeof label, "release.%s", timed.name);
    Line(label, task.result);
  }
  sceKernelDeleteSema(sema);
}

void Handover() {
  const SceUID sema = sceKernelCreateSema("sema", 0, 0, 1, nullptr);
  Task& task = NewTask({Job::kWaitSema, 'L', sema, kShortTimeout});
  Spawn(task, kLowPriority);
  Settle();
  sceKernelSignalSema(sema, 1);
  Line("handover.poll", sceKernelPollSema(sema, 1));
  Join(task);
  Line("handover.waiter", task.result);
  sceKernelDeleteSema(sema);

  // Released by the set, though the bits are gone again before the waiter runs.
  const SceUID flag = sceKernelCreateEventFlag("flag", 0, 0, nullptr);
  Task& cleared = NewTask({Job::kWaitFlag, 'L', flag, kShortTimeout, 0x1});
  Spawn(cleared, kLowPriority);
  Settle();
  sceKernelSetEventFlag(flag, 0x1);
  sceKernelClearEventFlag(flag, 0);
  Join(cleared);
  Line("flag-cleared.waiter", cleared.result);
  Line("flag-cleared.bits", cleared.outBits);

  // The waiter's clear mode takes its bits at the set, before the waiter runs.
  Task& clearing =
      NewTask({Job::kWaitFlag, 'L', flag, kShortTimeout, 0x1, kEventWaitOr | kEventWaitClear});
  Spawn(clearing, kLowPriority);
  Settle();
  sceKernelSetEventFlag(flag, 0x3);
  SceUInt pattern = 0;
  sceKernelPollEventFlag(flag, 0xFFFFFFFF, kEventWaitOr, &pattern);
  Line("flag-clear-mode.pattern", pattern);
  Join(clearing);
  Line("flag-clear-mode.waiter", clearing.result);
  Line("flag-clear-mode.bits", clearing.outBits);
  sceKernelDeleteEventFlag(flag);
}

// A low-priority thread waits first, a middle one second; one signal serves one of them.
void SemaOrder(const char* name, SceUInt attributes) {
  const SceUID sema = sceKernelCreateSema(name, attributes, 0, 2, nullptr);
  Task& first = NewTask({Job::kWaitSema, 'F', sema, kShortTimeout});
  Task& second = NewTask({Job::kWaitSema, 'S', sema, kShortTimeout});
  Spawn(first, kLowPriority);
  Settle();
  Spawn(second, kMiddlePriority);
  Settle();
  sceKernelSignalSema(sema, 1);
  Join(first);
  Join(second);
  char label[48];
  snprintf(label, sizeof label, "%s.first", name);
  Line(label, first.result);
  snprintf(label, sizeof label, "%s.second", name);
  Line(label, second.result);
  sceKernelDeleteSema(sema);
}

void SemaOrders() {
  SemaOrder("sema-fifo", 0);
  SemaOrder("sema-priority", 0x100);
}

#if defined(__mips__)
// Runs 2 * (count + 1) instructions: a branch and, in its delay slot, the count's decrement.
void RunInstructions(unsigned count) {
  asm volatile(
      ".set push\n.set noreorder\n"
      "1: bnez %0, 1b\n"
      "   addiu %0, %0, -1\n"
      ".set pop"
      : "+r"(count));
}
#endif

void Time() {
  char label[48];
  constexpr SceUInt kDelays[] = {0, 1, 100, 1000, 20'000};
  for (SceUInt delay : kDelays) {
    const std::int64_t before = sceKernelGetSystemTimeWide();
    sceKernelDelayThread(delay);
    const std::int64_t after = sceKernelGetSystemTimeWide();
    snprintf(label, sizeof label, "clock.delay.%u", delay);
    Line(label, static_cast<unsigned>(after - before));
  }

  const SceUID sema = sceKernelCreateSema("sema", 0, 0, 1, nullptr);
  Spawn(NewTask({Job::kDelayThenSignal, 'H', sema, 2000}), kHighPriority);
  SceUInt timeout = 5000;
  const int result = sceKernelWaitSema(sema, 1, &timeout);
  Line("remainder.result", result);
  Line("clock.remainder", timeout);
  sceKernelDeleteSema(sema);

#if defined(__mips__)
  const std::int64_t before = sceKernelGetSystemTimeWide();
  RunInstructions(499'999);
  const std::int64_t after = sceKernelGetSystemTimeWide();
  Line("console.clock.million", static_cast<unsigned>(after - before));
#endif
}

// Each pass runs about 9.3 million cycles from a vertical blank, so the frame's time pauses it
// twice or more; the sums must come out as if it never stopped. The console build's loops take 8
// and 14 instructions an iteration, and about 170 between two calls.
constexpr int kPasses = 3;
constexpr unsigned kRegisterIterations = 1'160'000;
constexpr unsigned kMemoryIterations = 665'000;
constexpr unsigned kCallsPerPass = 25'000;
constexpr unsigned kIterationsBetweenCalls = 32;

unsigned table[64];

void ResumeFrames(const char* variant, int pass, int frames) {
#if defined(__mips__)
  char label[48];
  snprintf(label, sizeof label, "console.resume.%s.frames.%d", variant, pass);
  Line(label, frames);
#else
  (void)variant, (void)pass, (void)frames;
#endif
}

void Resume() {
  char label[48];
  unsigned x = 1;
  unsigned y = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    sceDisplayWaitVblankStart();
    const int before = sceDisplayGetVcount();
    for (unsigned i = 0; i < kRegisterIterations; ++i) {
      x = x * 1664525u + 1013904223u;
      y += (x >> 7) ^ i;
      asm volatile("" : "+r"(x), "+r"(y));
    }
    ResumeFrames("registers", pass, sceDisplayGetVcount() - before);
    snprintf(label, sizeof label, "resume.registers.%d", pass);
    Line(label, y);
  }

  for (int pass = 0; pass < kPasses; ++pass) {
    sceDisplayWaitVblankStart();
    const int before = sceDisplayGetVcount();
    for (unsigned i = 0; i < kMemoryIterations; ++i) {
      table[i & 63] = (table[i & 63] ^ table[(i * 7 + 3) & 63]) + i;
      asm volatile("" ::: "memory");
    }
    ResumeFrames("memory", pass, sceDisplayGetVcount() - before);
    unsigned sum = 0;
    for (unsigned word : table) sum = sum * 31 + word;
    snprintf(label, sizeof label, "resume.memory.%d", pass);
    Line(label, sum);
  }

  unsigned sum = 0;
  int backwards = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    sceDisplayWaitVblankStart();
    const int before = sceDisplayGetVcount();
    SceUInt last = sceKernelGetSystemTimeLow();
    for (unsigned call = 0; call < kCallsPerPass; ++call) {
      for (unsigned i = 0; i < kIterationsBetweenCalls; ++i) {
        sum = sum * 33 + (i ^ call);
        asm volatile("" : "+r"(sum));
      }
      const SceUInt now = sceKernelGetSystemTimeLow();
      if (now < last) ++backwards;
      last = now;
    }
    ResumeFrames("calls", pass, sceDisplayGetVcount() - before);
    snprintf(label, sizeof label, "resume.calls.%d", pass);
    Line(label, sum);
  }
  Line("resume.calls.backwards", backwards);
}

void Priorities() {
  char label[48];
  constexpr int kCreated[] = {0x01, 0x07, 0x08, 0x77, 0x78, 0x7F};
  for (int priority : kCreated) {
    const SceUID thread = sceKernelCreateThread("priority", Worker, priority, 0x1000, 0, nullptr);
    snprintf(label, sizeof label, "priority.create.%02x", priority);
    Line(label, thread > 0 ? 1 : thread);
    if (thread > 0) sceKernelDeleteThread(thread);
  }
  constexpr int kChanged[] = {0x07, 0x78};
  for (int priority : kChanged) {
    snprintf(label, sizeof label, "priority.change.%02x", priority);
    Line(label, sceKernelChangeThreadPriority(0, priority));
  }
  sceKernelChangeThreadPriority(0, kMainPriority);
}

// A thread that returned, or exited, is started again.
void Restarts() {
  const struct {
    const char* name;
    Job job;
    char mark;
  } cases[] = {{"return", Job::kMark, 'R'}, {"exit", Job::kExit, 'X'}};
  for (const auto& restart : cases) {
    ClearMarks();
    Task& task = NewTask({restart.job, restart.mark});
    const SceUID thread = Spawn(task, kHighPriority);
    Settle();
    Join(task);
    const int again = StartTask(thread, task);
    if (again == 0) {
      Settle();
      Join(task);
    }
    char label[48];
    snprintf(label, sizeof label, "restart.%s", restart.name);
    Line(label, again);
    snprintf(label, sizeof label, "restart-%s", restart.name);
    MarksLine(label);
  }
}

volatile unsigned hogTurns = 0;

int Hog(SceSize, void*) {
  for (;;) hogTurns = hogTurns + 1;
}

char scenario[16];

int Main(SceSize, void*) {
  if (IsScenario(scenario, "hog")) {
    const SceUID hog = sceKernelCreateThread("hog", Hog, kHogPriority, 0x1000, 0, nullptr);
    sceKernelStartThread(hog, 0, nullptr);
    return 0;
  }
  Join(waker);
  // The report is written after every part, so a part that stops the module keeps those before.
  void (*const parts[])() = {Orders, Releases,   TimedReleases, Handover, SemaOrders,
                             Time,   Priorities, Restarts,      Resume};
  for (auto part : parts) {
    part();
    WriteReport();
  }
  Line("done", 1);
  WriteReport();
  return 0;
}

}  // namespace

CONSOLE_API int module_start(SceSize, void*) {
  ReadScenario("ms0:/schedule-scenario.txt", scenario, sizeof scenario);
  // A start routine that never returns: the loader, which waits for it, never goes on.
  if (IsScenario(scenario, "hold-start")) sceKernelSleepThread();
  // The loader's thread for the next module's start, made at load: no module may touch it.
  if (IsScenario(scenario, "meddle")) {
    const SceUID next = sceKernelGetThreadId() + 1;
    Line("meddle.delete", sceKernelDeleteThread(next));
    Line("meddle.start", sceKernelStartThread(next, 0, nullptr));
    Line("meddle.priority", sceKernelChangeThreadPriority(next, 0x40));
    WriteReport();
    return 0;
  }
  if (!IsScenario(scenario, "hog")) StartThread();
  const SceUID thread = sceKernelCreateThread("schedule", Main, kMainPriority, 0x4000, 0, nullptr);
  sceKernelStartThread(thread, 0, nullptr);
  return 0;
}
