// A console module that misbehaves on request, for the tests of the MIPS core's containment. Its
// thread reads one word from ms0:/probe.txt and, in its third frame, does what the word says.
#include "console/display.h"
#include "console/io.h"
#include "console/kernel.h"
#include "console/module.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "probe", 0, 1, 0);

namespace {

constexpr int kScenarioLength = 16;
char scenario[kScenarioLength];

bool Is(const char* word) {
  int i = 0;
  for (; word[i] != '\0'; ++i) {
    if (scenario[i] != word[i]) return false;
  }
  return scenario[i] == '\0' || scenario[i] == '\n';
}

// Each fault sits in a function of its own, so a test can tell where the core says it happened.
// The addresses come from a volatile, so the compiler cannot see through them.
volatile unsigned unmappedAddress = 0x00000010;
volatile unsigned userRamData = 0x08F00000;
volatile unsigned oddAddress = 0x08F00001;

extern "C" __attribute__((noinline)) int ProbeReadUnmapped() {
  return *reinterpret_cast<volatile int*>(unmappedAddress);
}

extern "C" __attribute__((noinline)) void ProbeWriteUnmapped() {
  *reinterpret_cast<volatile int*>(unmappedAddress) = 1;
}

extern "C" __attribute__((noinline)) int ProbeUnalignedRead() {
  return *reinterpret_cast<volatile int*>(oddAddress);
}

// A SPECIAL function no MIPS defines: the packager has no name for it, the CPU cannot run it.
extern "C" __attribute__((noinline)) void ProbeUnknownInstruction() {
  asm volatile(".word 0x03FFFFFD");
}

extern "C" __attribute__((noinline)) void ProbeJumpOut() {
  reinterpret_cast<void (*)()>(userRamData)();
}

extern "C" __attribute__((noinline)) void ProbeEndlessLoop() {
  for (volatile int spin = 0;; spin = spin + 1) {
  }
}

// Many calls, each of which must run exactly once: the file ends up as long as the count.
void ProbeManyCalls() {
  const SceUID fd = sceIoOpen("ms0:/calls.bin", kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  const char byte = 'x';
  for (int i = 0; i < 5000; ++i) sceIoWrite(fd, &byte, 1);
  sceIoClose(fd);
}

// A pointer outside the module's memory: the service fails, the module goes on.
void ProbeBadPointer() {
  const SceUID fd = sceIoOpen("ms0:/bad.bin", kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  sceIoWrite(fd, reinterpret_cast<const void*>(unmappedAddress), 4);
  sceIoClose(fd);
}

int ProbeThread(SceSize, void*) {
  const SceUID fd = sceIoOpen("ms0:/probe.txt", kIoReadOnly, 0);
  if (fd >= 0) {
    sceIoRead(fd, scenario, kScenarioLength - 1);
    sceIoClose(fd);
  }
  for (int frame = 0;; ++frame) {
    if (frame == 2) {
      if (Is("read")) ProbeReadUnmapped();
      if (Is("write")) ProbeWriteUnmapped();
      if (Is("unaligned")) ProbeUnalignedRead();
      if (Is("instruction")) ProbeUnknownInstruction();
      if (Is("jump")) ProbeJumpOut();
      if (Is("loop")) ProbeEndlessLoop();
      if (Is("calls")) ProbeManyCalls();
      if (Is("pointer")) ProbeBadPointer();
      if (Is("return")) return 0;
    }
    sceDisplayWaitVblankStart();
  }
}

}  // namespace

CONSOLE_API int module_start(SceSize, void*) {
  const SceUID thread = sceKernelCreateThread("probe", ProbeThread, 40, 0x4000, 0, nullptr);
  if (thread >= 0) sceKernelStartThread(thread, 0, nullptr);
  return 0;
}
