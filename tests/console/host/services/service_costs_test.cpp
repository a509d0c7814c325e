// What the costly calls charge a native module's thread on the console clock: the call's own
// cost and what it touched, so a loop of them pays for the host's work in its instruction limit
// and its frame's time.
#include "services/service_costs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/cache.h"
#include "console/ctrl.h"
#include "console/io.h"
#include "console/kernel.h"
#include "support/plugin_run.h"
#include "support/temp_folder.h"

namespace {

using host::Machine;
using host::NameIndex;
using host::Stick;

// Every case's charge starts from this flat cost of a service call, and what the call touched is
// added on top.
constexpr std::uint64_t kCall = Machine::kServiceCallInstructions;
constexpr std::uint32_t kHuge = 16 * 1024 * 1024;

// A call to the stick that moved `work` bytes' worth.
constexpr std::uint64_t StickCall(std::uint64_t work) {
  // Integer division: work below kStickWorkPerInstruction adds nothing beyond the flat call cost.
  return kCall + work / Machine::kStickWorkPerInstruction;
}

// A path through `levels` folders, every one held.
std::uint64_t PathWork(const std::string& path, std::uint64_t levels) {
  // Charged per byte of the path and per folder level it names.
  return Stick::kWorkPerPathByte * path.size() + Stick::kWorkPerLevel * levels;
}

struct CostCase {
  const char* what;
  std::function<int()> call;
  std::uint64_t charge;
};

// The thread entry takes only a size and a pointer, so the cases, the machine and the measured
// charges reach it through these globals.
std::vector<std::uint64_t> gCharged;
const std::vector<CostCase>* gCases = nullptr;
Machine* gMachine = nullptr;

// Makes each call in turn, noting how far it moved the clock; the thread is the only one.
int ChargeEachCall(SceSize, void*) {
  for (const CostCase& c : *gCases) {
    // Each charge is the clock's movement across its own call alone, so earlier calls never add
    // into a later case.
    const std::uint64_t before = gMachine->Now();
    c.call();
    gCharged.push_back(gMachine->Now() - before);
  }
  return 0;
}

int EndAtOnce(SceSize, void*) { return 0; }

TEST(ServiceCosts, ACostlyCallChargesItsCallerForWhatItTouched) {
  TempFolder folder;
  std::string deep = "ms0:";
  for (int level = 0; level < 60; ++level) deep += "/d";
  std::filesystem::create_directories(folder / ("stick" + deep.substr(4)));
  const std::string longName(254, 'n');
  for (char last : {'a', 'b', 'c'}) folder.Write("stick/long/" + longName + last, "");
  GuestScope scope(folder / "stick");

  // Static because the captureless lambdas below use them; a local with automatic storage could
  // not be named there.
  static ControllerSample samples[64];
  static char arguments[1024];
  SceUID stacked = -1;
  SceUID started = -1;
  // The guest address where video memory starts, so the cache calls work on mapped memory.
  void* const vram = reinterpret_cast<void*>(0x04000000u);
  SceUID listing = -1;
  SceIoDirent entry{};
  SceIoStat status{};
  // Each of the three long names is 254 n's and one letter, 255 bytes.
  const std::uint64_t longEntry = NameIndex::EntryWork(255);
  // The first status reads every folder on its way. The root, holding d and long, costs
  // EntryWork(1) plus EntryWork(4), and each of the 59 d folders below it holds one d, at
  // EntryWork(1) each; the 60th d is the target and is not read. The second time the folders are
  // held, so only path work remains. In the long folder the first name shown reads all three
  // 255-byte entries, then pays for one entry and one level. The status after mkdir reads the
  // folder again, now with the 3-byte entry new.
  const std::vector<CostCase> cases = {
      {"64 samples peeked", [] { return sceCtrlPeekBufferPositive(samples, 64); },
       kCall + 64 * host::kCyclesPerSample},
      {"a mebibyte of samples, refused before the buffer is touched",
       [] { return sceCtrlPeekBufferPositive(samples, 1 << 20); }, kCall},
      {"a thread with a 16 MiB stack",
       [&] { return stacked = sceKernelCreateThread("big", EndAtOnce, 100, kHuge, 0, nullptr); },
       kCall + kHuge / host::kStackBytesPerCycle},
      {"deleting it", [&] { return sceKernelDeleteThread(stacked); }, kCall},
      {"a thread with a 4 KiB stack",
       [&] { return started = sceKernelCreateThread("args", EndAtOnce, 100, 4096, 0, nullptr); },
       kCall + 4096 / host::kStackBytesPerCycle},
      {"started with 1 KiB of arguments",
       [&] { return sceKernelStartThread(started, sizeof arguments, arguments); },
       kCall + sizeof arguments / host::kStackBytesPerCycle},
      {"16 MiB written back and invalidated",
       [&] {
         sceKernelDcacheWritebackInvalidateRange(vram, kHuge);
         return 0;
       },
       kCall + kHuge / host::kCacheLineSize * host::kCyclesPerCacheLine},
      {"64 bytes across two lines written back",
       [&] {
         // The charge counts lines touched, 2 here, not the 64 bytes.
         sceKernelDcacheWritebackRange(static_cast<char*>(vram) + 32, 64);
         return 0;
       },
       kCall + 2 * host::kCyclesPerCacheLine},
      {"the whole cache written back, holding nothing",
       [] {
         // Nothing is dirty, yet all kLinesInCache lines are charged.
         sceKernelDcacheWritebackAll();
         return 0;
       },
       kCall + host::kLinesInCache * host::kCyclesPerCacheLine},
      {"a status 60 levels down, its folders read first",
       [&] { return sceIoGetstat(deep.c_str(), &status); },
       StickCall(PathWork(deep, 60) + NameIndex::EntryWork(1) * 59 + NameIndex::EntryWork(1) +
                 NameIndex::EntryWork(4))},
      {"the same status, its folders held", [&] { return sceIoGetstat(deep.c_str(), &status); },
       StickCall(PathWork(deep, 60))},
      {"a folder of long names opened", [&] { return listing = sceIoDopen("ms0:/long"); },
       StickCall(PathWork("ms0:/long", 1))},
      {"its \".\" shown", [&] { return sceIoDread(listing, &entry); },
       StickCall(Stick::kWorkPerLevel)},
      {"its \"..\" shown", [&] { return sceIoDread(listing, &entry); },
       StickCall(Stick::kWorkPerLevel)},
      {"its first name shown, the folder read", [&] { return sceIoDread(listing, &entry); },
       StickCall(3 * longEntry + longEntry + Stick::kWorkPerLevel)},
      {"its next name shown", [&] { return sceIoDread(listing, &entry); },
       StickCall(longEntry + Stick::kWorkPerLevel)},
      {"a folder made beside them", [] { return sceIoMkdir("ms0:/long/new", 0777); },
       StickCall(PathWork("ms0:/long/new", 2))},
      {"a status there, the changed folder read again",
       [&] { return sceIoGetstat("ms0:/long/new", &status); },
       StickCall(PathWork("ms0:/long/new", 2) + 3 * longEntry + NameIndex::EntryWork(3))},
  };
  // Set before the thread is created, since ChargeEachCall reads them as soon as it first runs.
  gCases = &cases;
  gMachine = &scope.machine;
  gCharged.clear();
  const SceUID thread = sceKernelCreateThread("costs", ChargeEachCall, 0x20, 0x10000, 0, nullptr);
  ASSERT_EQ(sceKernelStartThread(thread, 0, nullptr), 0);
  // Frames run until every case has a charge, at most ten, so a call that never returns ends the
  // loop and the assertion after it fails.
  for (int frame = 0; frame < 10 && gCharged.size() < cases.size(); ++frame) {
    scope.machine.RunFrame();
  }
  ASSERT_EQ(gCharged.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(gCharged[i], cases[i].charge) << cases[i].what;
  }
}

}  // namespace
