// A console module that misbehaves on request, for the tests of the MIPS core's containment. Its
// thread reads one word from ms0:/probe.txt and, in its third frame, does what the word says.
#include "console/cache.h"
#include "console/display.h"
#include "console/ge.h"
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
volatile unsigned kernelAddress = 0x88800000;

extern "C" __attribute__((noinline)) int ProbeReadUnmapped() {
  return *reinterpret_cast<volatile int*>(unmappedAddress);
}

extern "C" __attribute__((noinline)) void ProbeWriteUnmapped() {
  *reinterpret_cast<volatile int*>(unmappedAddress) = 1;
}

extern "C" __attribute__((noinline)) int ProbeUnalignedRead() {
  return *reinterpret_cast<volatile int*>(oddAddress);
}

extern "C" __attribute__((noinline)) void ProbeUnknownInstruction() {
  asm volatile(".word 0xEC000000");  // an opcode no MIPS II or MIPS32 CPU has
}

extern "C" __attribute__((noinline)) void ProbeJumpOut() {
  reinterpret_cast<void (*)()>(userRamData)();
}

extern "C" __attribute__((noinline)) void ProbeEndlessLoop() {
  for (volatile int spin = 0;; spin = spin + 1) {
  }
}

extern "C" __attribute__((noinline)) int ProbeKernelRead() {
  return *reinterpret_cast<volatile int*>(kernelAddress);
}

// A harmless instruction (it only writes $zero) that a test replaces in the packed module with one
// the console's CPU lacks or forbids: the packager refuses to pack those itself.
extern "C" __attribute__((noinline)) void ProbeForbidden() { asm volatile(".word 0x24001234"); }

void WriteFile(const char* path, const void* data, SceSize size) {
  const SceUID fd = sceIoOpen(path, kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  sceIoWrite(fd, data, size);
  sceIoClose(fd);
}

// 1.5 * 2.5 + 0.25 in single precision, written to ms0:/float.bin.
void ProbeSinglePrecision() {
  unsigned result = 0;
  asm volatile(
      ".set push\n.set hardfloat\n"
      "mtc1 %1, $f0\nmtc1 %2, $f2\nmtc1 %3, $f4\n"
      "mul.s $f6, $f0, $f2\nadd.s $f6, $f6, $f4\nmfc1 %0, $f6\n"
      ".set pop"
      : "=r"(result)
      : "r"(0x3FC00000u), "r"(0x40200000u), "r"(0x3E800000u));
  WriteFile("ms0:/float.bin", &result, sizeof result);
}

// A list that draws one sprite from a vertex block inside it, the way a display-list library lays
// them out: a jump over the block, the block, then the drawing commands.
alignas(64) unsigned gList[64];

void ProbeList(bool fillVerticesLate, bool writeBackAll) {
  const unsigned listAddress = reinterpret_cast<unsigned>(gList);
  const unsigned block = listAddress + 2 * 4;
  const unsigned after = block + 96;  // the commands start a line after the vertices
  gList[0] = 0x10000000u | ((after >> 8) & 0x0F0000);
  gList[1] = 0x08000000u | (after & 0xFFFFFF);
  unsigned short* vertices = reinterpret_cast<unsigned short*>(block);
  static const unsigned short sprite[12] = {0, 0, 10, 10, 0, 0, 0xFFFF, 0xFFFF, 40, 40, 0, 0};
  if (fillVerticesLate) {
    // The old order: the block is written back before it is filled, and never after.
    sceKernelDcacheWritebackRange(gList, after - listAddress);
  }
  for (int i = 0; i < 12; ++i) vertices[i] = sprite[i];
  unsigned* commands = reinterpret_cast<unsigned*>(after);
  commands[0] = 0x12000000u | 0x80011C;
  commands[1] = 0x10000000u | ((block >> 8) & 0x0F0000);
  commands[2] = 0x01000000u | (block & 0xFFFFFF);
  commands[3] = 0x04000000u | (6 << 16) | 2;
  commands[4] = 0x0F000000u;
  commands[5] = 0x0C000000u;
  const unsigned end = after + 6 * 4;
  if (fillVerticesLate) {
    sceKernelDcacheWritebackRange(reinterpret_cast<const void*>(after), end - after);
  } else if (writeBackAll) {
    sceKernelDcacheWritebackRange(gList, end - listAddress);
  }
  sceGeListEnQueue(gList, nullptr, 0, nullptr);
}

// White pixels stored into the displayed frame buffer through the cached view of video memory.
void ProbeCachedFrameBuffer(bool writeBack) {
  volatile unsigned* pixels = reinterpret_cast<volatile unsigned*>(0x04000000u + 100 * 512 * 4);
  for (int i = 0; i < 64; ++i) pixels[i] = 0xFFFFFFFF;
  if (writeBack) sceKernelDcacheWritebackAll();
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
      if (Is("kernel")) ProbeKernelRead();
      if (Is("forbidden")) ProbeForbidden();
      if (Is("float")) ProbeSinglePrecision();
      if (Is("list-dirty")) ProbeList(false, false);
      if (Is("list-old-order")) ProbeList(true, false);
      if (Is("list-clean")) ProbeList(false, true);
      if (Is("frame-dirty")) ProbeCachedFrameBuffer(false);
      if (Is("frame-clean")) ProbeCachedFrameBuffer(true);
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
