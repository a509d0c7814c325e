// A module that calls the folder, thread, wait, time, controller and battery services, main path,
// errors and bounds, and writes what each returned to ms0:/services.txt, one "label value" line
// each (the value in hex). Built both as a console module and as a native twin: the two must write
// the same file. With "pointers" in ms0:/services-scenario.txt it instead hands the services bad
// and oddly aligned addresses, which only a console module can do without harming its host.
#include "../probe_report.h"
#include "../probe_scenario.h"
#include "console/c_library.h"
#include "console/ctrl.h"
#include "console/display.h"
#include "console/errors.h"
#include "console/io.h"
#include "console/kernel.h"
#include "console/module.h"
#include "console/power.h"
#include "console/rtc.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "services", 0, 1, 0);

namespace {

// Frame counts become delays by multiplying with this. For example, an errand of 2 frames sleeps
// 33'366 µs.
constexpr SceUInt kFrame = 16683;  // one frame's microseconds at 59.94 Hz
// The main thread's priority. Threads() later changes it to 41, and helpers started after that
// still use 45.
constexpr int kMainPriority = 40;
// Helpers use 45 against the main thread's 40. Following the errand comment, each case below
// starts its helper and then blocks in the call under test, which is what gives the helper its
// turn.
constexpr int kHelperPriority = 45;

// One report shared by every part. Lines build up in it and are written to the card only once, at
// the end of Main.
ProbeReport<8192> report;

// The two overloads let signed service results and unsigned bit patterns and counts go in without
// a cast at each call.
void Line(const char* label, unsigned value) { report.Line(label, value); }
void Line(const char* label, int value) { report.Line(label, value); }
void WriteReport() { report.Write("ms0:/services.txt"); }

// What a helper thread does, after waiting `frames` frames: it runs while the main thread waits.
enum class Action { kSignal, kDeleteSema, kSetFlag, kWake, kWaitFlag, kExit, kExitDelete };
// Handed to the helper through the thread's start argument. `target` is a semaphore, flag or
// thread id, depending on `action`. `bits` are the flag bits to set or wait on.
struct Errand {
  Action action;
  SceUID target;
  int frames;
  SceUInt bits;
  SceUInt laterBits;  // set a frame after `bits`, when not 0
};

// First waits `frames` frames, then does its single action. The kExit and kExitDelete cases end
// the thread from inside with status 7 instead of returning.
int Helper(SceSize, void* argument) {
  const Errand& errand = *static_cast<const Errand*>(argument);
  // A frame count of 0 skips the delay. The wait-flag and exit errands use this to act at once.
  if (errand.frames > 0) sceKernelDelayThread(static_cast<SceUInt>(errand.frames) * kFrame);
  switch (errand.action) {
    case Action::kSignal:
      sceKernelSignalSema(errand.target, 1);
      break;
    case Action::kDeleteSema:
      sceKernelDeleteSema(errand.target);
      break;
    case Action::kSetFlag:
      sceKernelSetEventFlag(errand.target, errand.bits);
      // The second set comes a frame later, for the AND wait whose first set is not enough.
      if (errand.laterBits != 0) {
        sceKernelDelayThread(kFrame);
        sceKernelSetEventFlag(errand.target, errand.laterBits);
      }
      break;
    case Action::kWake:
      sceKernelWakeupThread(errand.target);
      break;
    case Action::kWaitFlag:
      sceKernelWaitEventFlag(errand.target, errand.bits, kEventWaitOr, nullptr, nullptr);
      break;
    case Action::kExit:
      sceKernelExitThread(7);
      break;
    case Action::kExitDelete:
      sceKernelExitDeleteThread(7);
      break;
  }
  return 0;
}

// Returns the thread id, so Threads() can wake or delete a helper after it has ended.
SceUID StartHelper(const Errand& errand) {
  const SceUID thread =
      sceKernelCreateThread("helper", Helper, kHelperPriority, 0x2000, 0, nullptr);
  // The start argument is a non-const pointer, so the errand's constness is cast away here. Helper
  // only reads it.
  sceKernelStartThread(thread, sizeof errand, const_cast<Errand*>(&errand));
  return thread;
}

// The semaphore starts at count 0 with a maximum of 1. Each step below depends on the count the
// step before left, so the order of the calls matters.
void Semaphores() {
  const SceUID sema = sceKernelCreateSema("sema", 0, 0, 1, nullptr);
  Line("sema.create", sema > 0 ? 1 : 0);
  // The initial count of 2 is above the maximum of 1.
  Line("sema.create.count-over-max", sceKernelCreateSema("bad", 0, 2, 1, nullptr));
  Line("sema.create.max-zero", sceKernelCreateSema("bad", 0, 0, 0, nullptr));

  // Woken by the helper's signal two frames on: the call is made again when the thread wakes.
  StartHelper({Action::kSignal, sema, 2, 0, 0});
  // The service writes the unused time back. If the wait ends at the helper's signal two frames
  // on, timeout-left should be near 1'000'000 - 2 * 16'683 = 966'634.
  SceUInt timeout = 1'000'000;
  int before = sceDisplayGetVcount();
  Line("sema.wait.signalled", sceKernelWaitSema(sema, 1, &timeout));
  Line("sema.wait.signalled.frames", sceDisplayGetVcount() - before);
  Line("sema.wait.signalled.timeout-left", timeout);

  // The signalled wait took the only unit, so the count is 0 again and this wait can only end by
  // timeout. 50'000 µs is about three frames.
  timeout = 50'000;
  before = sceDisplayGetVcount();
  Line("sema.wait.timeout", sceKernelWaitSema(sema, 1, &timeout));
  Line("sema.wait.timeout.frames", sceDisplayGetVcount() - before);
  Line("sema.wait.timeout.timeout-left", timeout);

  // Asks for 2 from a semaphore whose maximum is 1.
  Line("sema.wait.count-over-max", sceKernelWaitSema(sema, 2, nullptr));
  Line("sema.wait.count-zero", sceKernelWaitSema(sema, 0, nullptr));
  Line("sema.poll.empty", sceKernelPollSema(sema, 1));
  // Moves the count from 0 to 1. The next signal would take it to 2, past the maximum.
  Line("sema.signal", sceKernelSignalSema(sema, 1));
  Line("sema.signal.overflow", sceKernelSignalSema(sema, 1));
  Line("sema.signal.count-zero", sceKernelSignalSema(sema, 0));
  // Takes the count back to 0, so the deleted-wait case below really blocks.
  Line("sema.poll.taken", sceKernelPollSema(sema, 1));
  Line("sema.wait.unknown", sceKernelWaitSema(0x12345, 1, nullptr));
  Line("sema.signal.unknown", sceKernelSignalSema(0x12345, 1));

  // Deleted by the helper while the main thread waits without a timeout.
  StartHelper({Action::kDeleteSema, sema, 1, 0, 0});
  // With no timeout, only the helper's deletion one frame later can end this wait.
  Line("sema.wait.deleted", sceKernelWaitSema(sema, 1, nullptr));
  Line("sema.delete.again", sceKernelDeleteSema(sema));
}

// The flag starts with bits 0x10. Like the semaphore steps, each case inherits the bits the
// previous one left.
void EventFlags() {
  const SceUID flag = sceKernelCreateEventFlag("flag", 0, 0x10, nullptr);
  Line("flag.create", flag > 0 ? 1 : 0);

  // OR with clear: any asked bit wakes the wait, and only the asked bits are cleared.
  StartHelper({Action::kSetFlag, flag, 1, 0x2, 0});
  // The helper's 0x2 joins the initial 0x10 to make 0x12. Clearing the asked 0x3 should leave 0x10
  // for the poll that follows.
  SceUInt bits = 0;
  Line("flag.wait.or",
       sceKernelWaitEventFlag(flag, 0x3, kEventWaitOr | kEventWaitClear, &bits, nullptr));
  Line("flag.wait.or.bits", bits);
  Line("flag.poll.after-clear", sceKernelPollEventFlag(flag, 0xFFFFFFFF, kEventWaitOr, &bits));
  Line("flag.poll.after-clear.bits", bits);

  // AND with clear-all: the first set wakes the thread too early, and it waits again.
  StartHelper({Action::kSetFlag, flag, 1, 0x1, 0x4});
  // Bits 0x1 then 0x4, a frame apart, meet the AND mask 0x5 only after the second set. So frames
  // should be about two, and the clear-all leaves nothing for the poll.
  SceUInt timeout = 1'000'000;
  const int before = sceDisplayGetVcount();
  Line("flag.wait.and",
       sceKernelWaitEventFlag(flag, 0x5, kEventWaitAnd | kEventWaitClearAll, &bits, &timeout));
  Line("flag.wait.and.bits", bits);
  Line("flag.wait.and.frames", sceDisplayGetVcount() - before);
  Line("flag.wait.and.timeout-left", timeout);
  Line("flag.poll.after-clear-all", sceKernelPollEventFlag(flag, 0xFFFFFFFF, kEventWaitOr, &bits));

  // Nothing ever sets 0x100 here, so this wait ends by its 20'000 µs timeout, just over one frame.
  timeout = 20'000;
  Line("flag.wait.timeout", sceKernelWaitEventFlag(flag, 0x100, kEventWaitAnd, nullptr, &timeout));
  Line("flag.wait.timeout.timeout-left", timeout);
  Line("flag.wait.both-clears",
       sceKernelWaitEventFlag(flag, 1, kEventWaitClear | kEventWaitClearAll, nullptr, nullptr));
  Line("flag.wait.unknown-mode", sceKernelWaitEventFlag(flag, 1, 0x4, nullptr, nullptr));
  Line("flag.wait.no-bits", sceKernelWaitEventFlag(flag, 0, kEventWaitOr, nullptr, nullptr));
  // The clear-all above left the flag at 0, so this set gives 0xF3. Judging by the handover case
  // in the schedule module, a clear keeps only the given bits. That gives 0xF3 & 0x0F = 0x03: mask
  // 0x7 then lacks 0x4, while mask 0x3 is met.
  Line("flag.set", sceKernelSetEventFlag(flag, 0xF3));
  Line("flag.clear", sceKernelClearEventFlag(flag, 0x0F));
  Line("flag.poll.and-unmet", sceKernelPollEventFlag(flag, 0x7, kEventWaitAnd, &bits));
  Line("flag.poll.and-met", sceKernelPollEventFlag(flag, 0x3, kEventWaitAnd, &bits));
  Line("flag.poll.and-met.bits", bits);
  Line("flag.set.unknown", sceKernelSetEventFlag(0x12345, 1));

  // One waiter at a time on a flag without the multiple-waiters attribute.
  StartHelper({Action::kWaitFlag, flag, 0, 0x100, 0});
  // The frame's delay lets the helper reach its wait on 0x100 first, so the main thread's wait is
  // the second one.
  sceKernelDelayThread(kFrame);
  Line("flag.wait.second-waiter",
       sceKernelWaitEventFlag(flag, 0x100, kEventWaitOr, nullptr, nullptr));
  // Releases the waiting helper before its flag is deleted.
  sceKernelSetEventFlag(flag, 0x100);
  Line("flag.delete", sceKernelDeleteEventFlag(flag));
  Line("flag.delete.again", sceKernelDeleteEventFlag(flag));
}

// The helper wakes the main thread after one frame. Each later step uses the wakeup and priority
// state the earlier steps leave behind.
void Threads() {
  const SceUID self = sceKernelGetThreadId();
  Line("thread.id", self > 0 ? 1 : 0);

  StartHelper({Action::kWake, self, 1, 0, 0});
  int before = sceDisplayGetVcount();
  Line("thread.sleep.woken", sceKernelSleepThread());
  Line("thread.sleep.woken.frames", sceDisplayGetVcount() - before);
  // A wakeup sent to a thread that is not asleep stays pending. The sleep below should then return
  // at once, with frames near 0.
  Line("thread.wakeup.self", sceKernelWakeupThread(self));
  before = sceDisplayGetVcount();
  Line("thread.sleep.pending", sceKernelSleepThread());
  Line("thread.sleep.pending.frames", sceDisplayGetVcount() - before);
  Line("thread.wakeup.unknown", sceKernelWakeupThread(0x12345));

  // Priorities 0 and 128 are the values outside the range under test. The valid change to 41 then
  // stays in effect for the rest of the run.
  Line("thread.priority.zero", sceKernelChangeThreadPriority(0, 0));
  Line("thread.priority.128", sceKernelChangeThreadPriority(0, 128));
  Line("thread.priority", sceKernelChangeThreadPriority(0, kMainPriority + 1));
  Line("thread.priority.unknown", sceKernelChangeThreadPriority(0x12345, 50));
  Line("thread.delete.self", sceKernelDeleteThread(self));

  // With no delay, this helper exits with status 7 as soon as the main thread's frame-long delay
  // gives it the CPU.
  const SceUID exited = StartHelper({Action::kExit, 0, 0, 0, 0});
  sceKernelDelayThread(kFrame);
  Line("thread.wakeup.ended", sceKernelWakeupThread(exited));
  // Deletes the ended thread, so the next delete targets an id that is already gone.
  Line("thread.delete.ended", sceKernelDeleteThread(exited));
  Line("thread.delete.again", sceKernelDeleteThread(exited));
  const SceUID gone = StartHelper({Action::kExitDelete, 0, 0, 0, 0});
  before = sceDisplayGetVcount();
  // The two-frame delay lets the exit-and-delete helper run and remove itself before its id is
  // deleted here.
  Line("thread.delay-cb", sceKernelDelayThreadCB(2 * kFrame));
  Line("thread.delay-cb.frames", sceDisplayGetVcount() - before);
  Line("thread.delete.exit-deleted", sceKernelDeleteThread(gone));
}

// Reads the high word a 64-bit result leaves in v1: a marker goes there first, so a call that
// never sets it shows.
std::int64_t SystemTimeWide() {
#if defined(__mips__)
  asm volatile("li $v1, 0x5A5A5A5A" ::: "v1");
#endif
  return sceKernelGetSystemTimeWide();
}

void Time() {
  // The same frame for all three: nothing here waits.
  const int vcount = sceDisplayGetVcount();
  // Nothing between these three reads waits, so time.low and time.wide.low should be close.
  const SceUInt low = sceKernelGetSystemTimeLow();
  const std::int64_t wide = SystemTimeWide();
  Line("time.vcount", vcount);
  Line("time.low", low);
  Line("time.wide.low", static_cast<unsigned>(wide));
  // The shift is done on an unsigned copy, so a negative result cannot sign-extend into the high
  // word.
  Line("time.wide.high", static_cast<unsigned>(static_cast<std::uint64_t>(wide) >> 32));

  std::uint64_t tick = 0;
  Line("rtc.tick", sceRtcGetCurrentTick(&tick));
  Line("rtc.tick.low", static_cast<unsigned>(tick));
  Line("rtc.tick.high", static_cast<unsigned>(tick >> 32));
  Line("rtc.tick.null", sceRtcGetCurrentTick(nullptr));
  ScePspDateTime date{};
  Line("rtc.date", sceRtcGetCurrentClockLocalTime(&date));
  Line("rtc.date.year", date.year);
  Line("rtc.date.month", date.month);
  Line("rtc.date.day", date.day);
  Line("rtc.date.hour", date.hour);
  Line("rtc.date.minute", date.minute);
  Line("rtc.date.second", date.second);
  Line("rtc.date.microsecond", date.microsecond);
  Line("rtc.date.null", sceRtcGetCurrentClockLocalTime(nullptr));
  std::int32_t seconds = 0;
  Line("time.libc", sceKernelLibcTime(&seconds));
  Line("time.libc.stored", seconds);
  Line("time.libc.null", sceKernelLibcTime(nullptr));
}

void Write(const char* path, const char* text) {
  // The open, write and close results are not checked. A failed open leaves its negative value as
  // the descriptor.
  const SceUID fd = sceIoOpen(path, kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  // Writes the text without its terminating NUL: strlen("hello") is 5, the size getstat.file then
  // reports.
  sceIoWrite(fd, text, static_cast<SceSize>(strlen(text)));
  sceIoClose(fd);
}

void Folders() {
  Line("mkdir", sceIoMkdir("ms0:/svc", 0777));
  Line("mkdir.exists", sceIoMkdir("ms0:/svc", 0777));
  Line("mkdir.no-parent", sceIoMkdir("ms0:/no-such/svc", 0777));
  Line("mkdir.sub", sceIoMkdir("ms0:/svc/sub", 0777));
  Write("ms0:/svc/a.txt", "hello");

  const SceUID folder = sceIoDopen("ms0:/svc");
  Line("dopen", folder >= 0 ? 1 : 0);
  // Kept static, off the thread's 0x4000-byte stack.
  static SceIoDirent entry;
  // The longest prefix and suffix, "dread." plus ".attributes", add 17 characters to the entry
  // name, within the 32 spare bytes.
  char label[sizeof entry.name + 32];
  int read = 0;
  // Reads at most six entries. `read` keeps the last result, so dread.end shows what ended the
  // listing, or the last entry's result if six were read.
  for (int i = 0; i < 6 && (read = sceIoDread(folder, &entry)) > 0; ++i) {
    snprintf(label, sizeof label, "dread.%s.mode", entry.name);
    Line(label, entry.stat.mode);
    snprintf(label, sizeof label, "dread.%s.attributes", entry.name);
    Line(label, entry.stat.attributes);
    snprintf(label, sizeof label, "dread.%s.size", entry.name);
    Line(label, static_cast<unsigned>(entry.stat.size));
  }
  Line("dread.end", read);
  Line("dclose", sceIoDclose(folder));
  // Runs after the close above, so this call and the next get a descriptor that is already closed.
  Line("dread.null", sceIoDread(folder, nullptr));
  Line("dread.closed", sceIoDread(folder, &entry));
  Line("dclose.again", sceIoDclose(folder));
  Line("dopen.missing", sceIoDopen("ms0:/no-such"));
  Line("dopen.file", sceIoDopen("ms0:/svc/a.txt"));

  SceIoStat status{};
  Line("getstat.file", sceIoGetstat("ms0:/svc/a.txt", &status));
  Line("getstat.file.mode", status.mode);
  Line("getstat.file.attributes", status.attributes);
  Line("getstat.file.size", static_cast<unsigned>(status.size));
  Line("getstat.folder", sceIoGetstat("ms0:/svc/sub", &status));
  Line("getstat.folder.mode", status.mode);
  Line("getstat.missing", sceIoGetstat("ms0:/svc/none", &status));
  Line("getstat.null", sceIoGetstat("ms0:/svc/a.txt", nullptr));
  Line("chdir", sceIoChdir("ms0:/svc"));
  // Resolved against the folder chdir just set, so it should find the same five-byte file as the
  // absolute path.
  Line("getstat.relative", sceIoGetstat("a.txt", &status));
  Line("getstat.relative.size", static_cast<unsigned>(status.size));
  Line("chdir.file", sceIoChdir("ms0:/svc/a.txt"));

  // This fails while a.txt and sub are inside. Only the empty sub is removed afterwards, so
  // ms0:/svc and a.txt stay.
  Line("rmdir.not-empty", sceIoRmdir("ms0:/svc"));
  Line("rmdir.file", sceIoRmdir("ms0:/svc/a.txt"));
  Line("rmdir.missing", sceIoRmdir("ms0:/svc/none"));
  Line("rmdir", sceIoRmdir("ms0:/svc/sub"));
  Line("rmdir.again", sceIoRmdir("ms0:/svc/sub"));
}

void ControllerAndPower() {
  ControllerSample sample{};
  const int before = sceDisplayGetVcount();
  Line("ctrl.read", sceCtrlReadBufferPositive(&sample, 1));
  // Counts the frames the blocking read spanned. The peek below is only tried with a null record.
  Line("ctrl.read.frames", sceDisplayGetVcount() - before);
  Line("ctrl.read.none", sceCtrlReadBufferPositive(&sample, 0));
  Line("ctrl.read.null", sceCtrlReadBufferPositive(nullptr, 1));
  Line("ctrl.peek.null", sceCtrlPeekBufferPositive(nullptr, 1));
  SceCtrlLatch latch{};
  // Reduced to 1 or 0, so the written file does not depend on the latch's contents.
  Line("ctrl.latch.read", sceCtrlReadLatch(&latch) >= 0 ? 1 : 0);
  Line("ctrl.latch.peek", sceCtrlPeekLatch(&latch));
  Line("ctrl.latch.null", sceCtrlPeekLatch(nullptr));
  Line("power.battery", scePowerGetBatteryLifePercent());
  Line("power.charging", scePowerIsBatteryCharging());
  Line("power.online", scePowerIsPowerOnline());
}

// Addresses no module may hand a service: nothing mapped, kernel memory, just past user RAM.
constexpr unsigned kBadAddresses[] = {0x00000010u, 0x88000000u, 0x0A000000u};
// Where a record that starts in user RAM runs off its end.
constexpr unsigned kRunsOffTheEnd = 0x09FFFFF0u;

// Braced initializers run in order, so each service is called once per address, in the listed
// order, before any line is written.
void BadPointers() {
  const SceUID sema = sceKernelCreateSema("sema", 0, 0, 1, nullptr);
  const SceUID flag = sceKernelCreateEventFlag("flag", 0, 0, nullptr);
  const SceUID folder = sceIoDopen("ms0:/");
  char label[48];
  for (unsigned address : kBadAddresses) {
    auto* word = reinterpret_cast<SceUInt*>(address);
    auto* text = reinterpret_cast<const char*>(address);
    const struct {
      const char* name;
      int result;
    } calls[] = {
        {"sema.create", sceKernelCreateSema(text, 0, 0, 1, nullptr)},
        {"sema.wait", sceKernelWaitSema(sema, 1, word)},
        {"flag.create", sceKernelCreateEventFlag(text, 0, 0, nullptr)},
        {"flag.wait.bits", sceKernelWaitEventFlag(flag, 1, kEventWaitOr, word, nullptr)},
        {"flag.wait.timeout", sceKernelWaitEventFlag(flag, 1, kEventWaitOr, nullptr, word)},
        {"flag.poll", sceKernelPollEventFlag(flag, 1, kEventWaitOr, word)},
        {"rtc.tick", sceRtcGetCurrentTick(reinterpret_cast<std::uint64_t*>(address))},
        {"rtc.date", sceRtcGetCurrentClockLocalTime(reinterpret_cast<ScePspDateTime*>(address))},
        {"time.libc", sceKernelLibcTime(reinterpret_cast<std::int32_t*>(address))},
        {"mkdir", sceIoMkdir(text, 0777)},
        {"rmdir", sceIoRmdir(text)},
        {"dopen", sceIoDopen(text)},
        {"chdir", sceIoChdir(text)},
        {"dread", sceIoDread(folder, reinterpret_cast<SceIoDirent*>(address))},
        {"getstat.path", sceIoGetstat(text, nullptr)},
        {"getstat.status", sceIoGetstat("ms0:/", reinterpret_cast<SceIoStat*>(address))},
        {"ctrl.read", sceCtrlReadBufferPositive(reinterpret_cast<ControllerSample*>(address), 1)},
        {"ctrl.latch", sceCtrlReadLatch(reinterpret_cast<SceCtrlLatch*>(address))},
    };
    for (const auto& call : calls) {
      // Labels carry the address in eight hex digits. For example, the wait with 0x10 becomes
      // "sema.wait.00000010".
      snprintf(label, sizeof label, "%s.%08x", call.name, address);
      Line(label, call.result);
    }
  }
  // 0x09FFFFF0 + 16 is 0x0A000000, the just-past-user-RAM address above. Any record longer than 16
  // bytes starting here crosses it.
  Line("dread.off-the-end", sceIoDread(folder, reinterpret_cast<SceIoDirent*>(kRunsOffTheEnd)));
  Line("getstat.off-the-end", sceIoGetstat("ms0:/", reinterpret_cast<SceIoStat*>(kRunsOffTheEnd)));
  sceIoDclose(folder);

  // Records on a word but not on the double word the compiler would give them, which the console's
  // kernel fills a word at a time; and words off a word, where it could not store them.
  static union {
    // This member aligns the buffer to eight bytes. So bytes + 4 is on a word but not on a double
    // word, and bytes + 1 and bytes + 17 are not on a word.
    std::uint64_t aligned;
    // The 8 extra bytes leave room for a whole SceIoDirent placed at bytes + 4.
    unsigned char bytes[sizeof(SceIoDirent) + 8];
  } buffer;
  Line("rtc.tick.word-aligned",
       sceRtcGetCurrentTick(reinterpret_cast<std::uint64_t*>(buffer.bytes + 4)));
  unsigned tickHigh = 0;
  // A tick at bytes + 4 spans bytes 4 to 11, so its high word starts at bytes + 8. It is copied
  // out with memcpy rather than read through a cast pointer.
  memcpy(&tickHigh, buffer.bytes + 8, sizeof tickHigh);
  Line("rtc.tick.word-aligned.high", tickHigh);
  Line("sema.wait.odd-timeout",
       sceKernelWaitSema(sema, 1, reinterpret_cast<SceUInt*>(buffer.bytes + 17)));
  Line("getstat.word-aligned",
       sceIoGetstat("ms0:/", reinterpret_cast<SceIoStat*>(buffer.bytes + 4)));
  const SceUID listed = sceIoDopen("ms0:/");
  Line("dread.word-aligned", sceIoDread(listed, reinterpret_cast<SceIoDirent*>(buffer.bytes + 4)));
  sceIoDclose(listed);
  Line("ctrl.read.odd",
       sceCtrlReadBufferPositive(reinterpret_cast<ControllerSample*>(buffer.bytes + 1), 1));
  Line("ctrl.latch.odd", sceCtrlPeekLatch(reinterpret_cast<SceCtrlLatch*>(buffer.bytes + 1)));
}

// Filled by module_start before the worker thread exists, so Main sees the scenario chosen at
// load.
char scenario[16];

int Main(SceSize, void*) {
  // The pointers scenario runs alone. Otherwise the parts run in a fixed order, and the final
  // "done" line shows that the run got through all of them.
  if (IsScenario(scenario, "pointers")) {
    BadPointers();
  } else {
    Semaphores();
    EventFlags();
    Threads();
    Time();
    Folders();
    ControllerAndPower();
  }
  Line("done", 1);
  WriteReport();
  return 0;
}

}  // namespace

// Returns as soon as the worker thread is started. Every probe runs on that thread, at priority 40
// with a 0x4000-byte stack.
CONSOLE_API int module_start(SceSize, void*) {
  // Has to come before the thread starts, because Main reads the scenario it fills.
  ReadScenario("ms0:/services-scenario.txt", scenario, sizeof scenario);
  const SceUID thread = sceKernelCreateThread("services", Main, kMainPriority, 0x4000, 0, nullptr);
  sceKernelStartThread(thread, 0, nullptr);
  return 0;
}
