// A console module that uses the data cache wrongly on request, for the tests of the cache's model
// both ways. Its thread reads one word from ms0:/cache.txt; in frame 1 it does the first half of
// what the word says, in frame 2 the second, and writes what it saw to ms0:/seen.bin.
#include "../probe_scenario.h"
#include "console/cache.h"
#include "console/display.h"
#include "console/ge.h"
#include "console/io.h"
#include "console/kernel.h"
#include "console/module.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "cache probe", 0, 1, 0);

namespace {

constexpr int kScenarioLength = 32;
char scenario[kScenarioLength];

bool Is(const char* word) { return IsScenario(scenario, word); }

constexpr unsigned kUncached = 0x40000000;
constexpr unsigned kMark = 0xFF123456;  // a colour no game pattern uses
// Line 100 of the displayed frame buffer, which the game draws over every frame.
volatile unsigned* const kFrameLine =
    reinterpret_cast<volatile unsigned*>(0x04000000u + 100 * 2048);
alignas(64) unsigned gList[16];
unsigned gSeen[8];

volatile unsigned* Uncached(void* address) {
  return reinterpret_cast<volatile unsigned*>(reinterpret_cast<unsigned>(address) | kUncached);
}

void WriteSeen(const void* data, SceSize size) {
  const SceUID fd = sceIoOpen("ms0:/seen.bin", kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  sceIoWrite(fd, data, size);
  sceIoClose(fd);
}

// Frame 1: what the CPU does first; frame 2: what it does after the game drew again.
void FirstHalf() {
  if (Is("overdrawn") || Is("overdrawn-flushed") || Is("overdrawn-all") ||
      Is("overdrawn-dropped") || Is("dirty-load")) {
    for (int i = 0; i < 16; ++i) kFrameLine[i] = kMark;
  }
  if (Is("clean-load") || Is("invalidated-load")) gSeen[0] = kFrameLine[0];
  if (Is("uncached-after-cached") || Is("uncached-after-writeback")) {
    gList[0] = 0x0F000000u;  // one cached store: the line is dirty
    if (Is("uncached-after-writeback")) sceKernelDcacheWritebackRange(gList, 4);
    for (int i = 1; i < 4; ++i) Uncached(gList)[i] = 0x0C000000u | i;
    sceKernelDcacheWritebackRange(gList, sizeof gList);
    for (int i = 0; i < 4; ++i) gSeen[i] = Uncached(gList)[i];
    WriteSeen(gSeen, 4 * sizeof(unsigned));
  }
  if (Is("read-list") || Is("read-list-written-back")) {
    // The kernel copies the file through the cache: the list may sit in dirty lines.
    const SceUID fd = sceIoOpen("ms0:/list.bin", kIoReadOnly, 0);
    sceIoRead(fd, gList, sizeof gList);
    sceIoClose(fd);
    if (Is("read-list-written-back")) sceKernelDcacheWritebackRange(gList, sizeof gList);
    sceGeListEnQueue(gList, nullptr, 0, nullptr);
  }
}

void SecondHalf() {
  void* line = const_cast<unsigned*>(kFrameLine);
  if (Is("overdrawn")) sceKernelDcacheWritebackRange(line, 64);
  if (Is("overdrawn-flushed")) sceKernelDcacheWritebackInvalidateRange(line, 1);
  if (Is("overdrawn-all")) sceKernelDcacheWritebackInvalidateAll();
  if (Is("overdrawn-dropped")) sceKernelDcacheInvalidateRange(line, 64);
  if (Is("invalidated-load")) sceKernelDcacheInvalidateRange(line, 4);
  if (Is("clean-load") || Is("invalidated-load") || Is("dirty-load")) {
    gSeen[1] = kFrameLine[0];
    WriteSeen(gSeen, 2 * sizeof(unsigned));
  }
}

int ProbeThread(SceSize, void*) {
  for (int frame = 0;; ++frame) {
    if (frame == 1) FirstHalf();
    if (frame == 2) SecondHalf();
    sceDisplayWaitVblankStart();
  }
}

}  // namespace

CONSOLE_API int module_start(SceSize, void*) {
  ReadScenario("ms0:/cache.txt", scenario, kScenarioLength);
  const SceUID thread = sceKernelCreateThread("cache probe", ProbeThread, 40, 0x4000, 0, nullptr);
  if (thread >= 0) sceKernelStartThread(thread, 0, nullptr);
  return 0;
}
