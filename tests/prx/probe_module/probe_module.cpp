// A console module that misbehaves on request, for the tests of the MIPS core's containment. Its
// thread reads one word from ms0:/probe.txt and, in its third frame, does what the word says.
#include "../probe_scenario.h"
#include "console/cache.h"
#include "console/ctrl.h"
#include "console/display.h"
#include "console/ge.h"
#include "console/io.h"
#include "console/kernel.h"
#include "console/module.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "probe", 0, 1, 0);

namespace {

constexpr int kScenarioLength = 16;
char scenario[kScenarioLength];

bool Is(const char* word) { return IsScenario(scenario, word); }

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

// The divisor comes from a volatile, so gcc checks it at run time with `break 7`.
volatile int zeroDivisor = 0;

extern "C" __attribute__((noinline)) int ProbeDivideByZero(int dividend) {
  return dividend / zeroDivisor;
}

extern "C" __attribute__((noinline)) void ProbeUnknownInstruction() {
  asm volatile(".word 0xEC000000");  // an opcode no MIPS II or MIPS32 CPU has
}

extern "C" __attribute__((noinline)) void ProbeJumpOut() {
  reinterpret_cast<void (*)()>(userRamData)();
}

extern "C" __attribute__((noinline)) void ProbeJumpKernel() {
  reinterpret_cast<void (*)()>(kernelAddress)();
}

extern "C" __attribute__((noinline)) void ProbeEndlessLoop() {
  for (volatile int spin = 0;; spin = spin + 1) {
  }
}

extern "C" __attribute__((noinline)) int ProbeKernelRead() {
  return *reinterpret_cast<volatile int*>(kernelAddress);
}

extern "C" __attribute__((noinline)) int ProbeKernelRamRead() {
  return *reinterpret_cast<volatile int*>(0x08000000u);
}

// A system call of its own making, outside the stubs the loader bound.
extern "C" __attribute__((noinline)) void ProbeRawSyscall() { asm volatile("syscall 1"); }

// A branch with an instruction in its delay slot and one it jumps over: a debugger's step runs
// both the branch and its slot, and lands at the target with $v0 = 5.
asm(".text\n.globl ProbeBranch\n.type ProbeBranch, @function\n.set push\n.set noreorder\n"
    "ProbeBranch:\n  b 1f\n  addiu $v0, $zero, 5\n  addiu $v0, $zero, 7\n1:\n  jr $ra\n  nop\n"
    ".set pop\n.size ProbeBranch, .-ProbeBranch\n");
extern "C" int ProbeBranch();

// Into the middle of a word of the module's own code.
extern "C" __attribute__((noinline)) void ProbeJumpUnaligned() {
  const volatile unsigned odd = reinterpret_cast<unsigned>(&ProbeBranch) + 2;
  reinterpret_cast<void (*)()>(odd)();
}

// Code the probe rewrites at run time: it returns 1 as built, 2 once rewritten.
extern "C" __attribute__((noipa)) int ProbePatchable() {
  asm volatile("");
  return 1;
}

// A harmless instruction (it only writes $zero) that a test replaces in the packed module with one
// the console's CPU lacks or forbids: the packager refuses to pack those itself.
extern "C" __attribute__((noinline)) void ProbeForbidden() { asm volatile(".word 0x24001234"); }

// ProbePatchable rewritten to return 2, then called: by stores (or a file read into it), with or
// without the data-cache writeback and instruction-cache invalidate the console needs first.
enum class CodeSync { kNone, kInvalidateOnly, kBoth };

void ProbeRewriteCode(bool byFileRead, CodeSync sync, unsigned first = 0x03E00008u) {
  const unsigned body[2] = {first, 0x24020002u};  // jr $ra; addiu $v0, $zero, 2
  auto* code = reinterpret_cast<unsigned*>(reinterpret_cast<unsigned>(&ProbePatchable));
  if (byFileRead) {
    const SceUID out = sceIoOpen("ms0:/code.bin", kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
    sceIoWrite(out, body, sizeof body);
    sceIoClose(out);
    const SceUID in = sceIoOpen("ms0:/code.bin", kIoReadOnly, 0);
    sceIoRead(in, code, sizeof body);
    sceIoClose(in);
  } else {
    volatile unsigned* target = code;
    target[0] = body[0];
    target[1] = body[1];
  }
  if (sync == CodeSync::kBoth) sceKernelDcacheWritebackRange(code, sizeof body);
  if (sync != CodeSync::kNone) sceKernelIcacheInvalidateRange(code, sizeof body);
  const int result = ProbePatchable();
  const SceUID out = sceIoOpen("ms0:/patched.bin", kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  sceIoWrite(out, &result, sizeof result);
  sceIoClose(out);
}

// A mebibyte of code made of a second harmless marker, which a test replaces in the packed module
// with a forbidden instruction: the loader must stay linear however many it finds.
extern "C" __attribute__((noinline)) void ProbeMarkers() {
  asm volatile(".rept 262144\n.word 0x24005678\n.endr");
}

void WriteFile(const char* path, const void* data, SceSize size) {
  const SceUID fd = sceIoOpen(path, kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  sceIoWrite(fd, data, size);
  sceIoClose(fd);
}

// Opens of a name that is not there, each a service call the thread is charged for.
void ProbeManyOpens() {
  for (int i = 0; i < 20000; ++i) sceIoOpen("ms0:/missing.bin", kIoReadOnly, 0);
  WriteFile("ms0:/opens-done.bin", "done", 4);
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

int ProbeList(bool fillVerticesLate, bool writeBackAll) {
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
  return sceGeListEnQueue(gList, nullptr, 0, nullptr);
}

// The list queued, then one of its vertices or words changed, written back, before (or, with
// `sync`, after) the module saw the engine done with it.
void ProbeRewrite(bool sync, bool word) {
  const int id = ProbeList(false, true);
  if (sync) sceGeListSync(id, 1);
  unsigned* changed = word ? &gList[2 + 24 + 3] : &gList[2 + 4];  // the primitive, a corner
  *changed = word ? 0x04000000u | (6 << 16) | 4 : 0x00300030u;
  sceKernelDcacheWritebackRange(gList, sizeof gList);
}

// The scratchpad's first and last words written and read back, into ms0:/scratchpad.bin.
void ProbeScratchpad() {
  volatile unsigned* first = reinterpret_cast<volatile unsigned*>(0x00010000u);
  volatile unsigned* last = reinterpret_cast<volatile unsigned*>(0x00013FFCu);
  *first = 0x11223344u;
  *last = 0x55667788u;
  const unsigned seen[2] = {*first, *last};
  WriteFile("ms0:/scratchpad.bin", seen, sizeof seen);
}

// A primitive of 65,534 vertices, 32,767 full-screen sprites: thousands of frames of the
// engine's work, which it does a frame's budget at a time while everything else goes on.
constexpr int kHugeVertices = 65534;
struct Vertex {
  unsigned colour;
  short x, y, z, unused;
};
Vertex gHuge[kHugeVertices];
alignas(64) unsigned gHugeList[8];

void ProbeHugePrimitive() {
  for (int i = 0; i < kHugeVertices; ++i) {
    gHuge[i] = {0xFF0000FFu, static_cast<short>(i % 2 == 0 ? 0 : 480),
                static_cast<short>(i % 2 == 0 ? 0 : 272), 0, 0};
  }
  const unsigned vertices = reinterpret_cast<unsigned>(gHuge);
  gHugeList[0] = 0x12000000u | 0x80011C;
  gHugeList[1] = 0x10000000u | ((vertices >> 8) & 0x0F0000);
  gHugeList[2] = 0x01000000u | (vertices & 0xFFFFFF);
  gHugeList[3] = 0x04000000u | (6 << 16) | kHugeVertices;
  gHugeList[4] = 0x0F000000u;
  gHugeList[5] = 0x0C000000u;
  sceKernelDcacheWritebackAll();
  sceGeListEnQueue(gHugeList, nullptr, 0, nullptr);
}

// A wait for the engine: for a list stalled at its own start, which only this module could move,
// or (with `whole`) for a list the engine can finish, whose state is then written down.
void ProbeSyncWait(bool whole, bool oneList) {
  const int id = whole ? ProbeList(false, true) : sceGeListEnQueue(gList, gList, 0, nullptr);
  const int state = oneList ? sceGeListSync(id, 0) : sceGeDrawSync(0);
  WriteFile("ms0:/synced.bin", &state, sizeof state);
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

// Pointers at the first module address: a native module loaded first sits there, and a console
// module may not reach its memory through any service.
void ProbeLowPointers() {
  void* low = reinterpret_cast<void*>(0x08804000u);
  const int peek = sceCtrlPeekBufferPositive(static_cast<ControllerSample*>(low), 4);
  const SceUID in = sceIoOpen("ms0:/probe.txt", kIoReadOnly, 0);
  const int read = sceIoRead(in, low, 16);
  sceIoClose(in);
  const SceUID out = sceIoOpen("ms0:/leak.bin", kIoWriteOnly | kIoCreate | kIoTruncate, 0777);
  const int written = sceIoWrite(out, low, 64);
  sceIoClose(out);
  const int results[3] = {peek, read, written};
  WriteFile("ms0:/results.bin", results, sizeof results);
}

// Recursion far past a 4096-byte stack, then a fault down there.
extern "C" __attribute__((noinline)) int ProbeRecurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return ProbeReadUnmapped();
  return ProbeRecurse(depth - 1) + frame[0];
}

int RecurseThread(SceSize, void*) { return ProbeRecurse(24); }

int EndAtOnce(SceSize, void*) { return 0; }

// Thousands of threads in one frame: the first ones are made, the rest fail, the host stays small.
void ProbeThreadBomb() {
  int made = 0;
  for (int i = 0; i < 40000; ++i) {
    const SceUID thread = sceKernelCreateThread("bomb", EndAtOnce, 50, 512, 0, nullptr);
    if (thread < 0) continue;
    ++made;
    sceKernelStartThread(thread, 0, nullptr);
  }
  WriteFile("ms0:/made.bin", &made, sizeof made);
}

// Start arguments of 2 MiB, video memory's whole size: they would have to go on the stack.
void ProbeArgumentBomb() {
  int started = 0;
  for (int i = 0; i < 64; ++i) {
    const SceUID thread = sceKernelCreateThread("arguments", EndAtOnce, 50, 0x8000, 0, nullptr);
    if (thread >= 0 &&
        sceKernelStartThread(thread, 2 * 1024 * 1024, reinterpret_cast<void*>(0x04000000u)) >= 0) {
      ++started;
    }
  }
  WriteFile("ms0:/started.bin", &started, sizeof started);
}

// Loops that each make one costly call for ever, so a bench can measure what a frame of them
// costs the host: 16 MiB of samples, stacks or cache lines, deep paths, a folder of 65,536 entries.
constexpr unsigned kHugeBytes = 16 * 1024 * 1024;
constexpr int kHugeSamples = static_cast<int>(kHugeBytes / sizeof(ControllerSample));
unsigned char* gHugeBuffer;

// kHugeBytes below the caller's frame, on a stack made with room for them.
__attribute__((noinline)) unsigned char* BufferBelowStack() {
  volatile unsigned char here = 0;
  const unsigned top = reinterpret_cast<unsigned>(&here) & ~63u;
  return reinterpret_cast<unsigned char*>(top - 4096 - kHugeBytes);
}

int ReadHugeForEver(SceSize, void*) {
  for (;;) {
    sceCtrlReadBufferPositive(reinterpret_cast<ControllerSample*>(gHugeBuffer), kHugeSamples);
  }
}

int HugeBufferLoop(SceSize, void*) {
  gHugeBuffer = BufferBelowStack();
  auto* samples = reinterpret_cast<ControllerSample*>(gHugeBuffer);
  if (Is("peek-huge")) {
    for (;;) sceCtrlPeekBufferPositive(samples, kHugeSamples);
  }
  if (Is("read-huge")) {
    for (int i = 1; i < 200; ++i) {
      sceKernelStartThread(sceKernelCreateThread("reader", ReadHugeForEver, 40, 4096, 0, nullptr),
                           0, nullptr);
    }
    ReadHugeForEver(0, nullptr);
  }
  // A dirty line in every page, written back whole.
  for (unsigned round = 0;; ++round) {
    for (unsigned at = 0; at < kHugeBytes; at += 4096) {
      gHugeBuffer[at] = static_cast<unsigned char>(round);
    }
    sceKernelDcacheWritebackRange(gHugeBuffer, kHugeBytes);
  }
}

// A path of 1,023 bytes that fails at once: every call is traced.
void LongFailingPaths() {
  static char path[1024] = "ms0:/";
  for (unsigned i = 5; i + 1 < sizeof path; ++i) path[i] = 'a';
  SceIoStat status;
  for (;;) sceIoGetstat(path, &status);
}

void DeepFolderLoops() {
  SceIoStat status;
  sceIoChdir("ms0:/");
  if (Is("nest")) {
    for (int level = 0; level < 60; ++level) {
      sceIoMkdir("d", 0777);
      sceIoChdir("d");
    }
  } else {
    while (sceIoChdir("d") >= 0) {
    }
  }
  for (;;) sceIoGetstat("x", &status);
}

void BigFolderLoops() {
  static SceIoDirent entry;
  // Each listing shows ".", ".." and its first name, and stays open.
  if (Is("dopen-hold")) {
    for (int i = 0; i < 64; ++i) {
      const SceUID fd = sceIoDopen("ms0:/big");
      for (int shown = 0; shown < 3; ++shown) sceIoDread(fd, &entry);
    }
    return;
  }
  for (;;) {
    if (Is("mkdir-big")) {
      sceIoMkdir("ms0:/big/x", 0777);
      sceIoRmdir("ms0:/big/x");
      continue;
    }
    const SceUID fd = sceIoDopen("ms0:/big");
    while (Is("dread-big") && sceIoDread(fd, &entry) > 0) {
    }
    sceIoDclose(fd);
  }
}

void HostileLoop() {
  if (Is("peek-huge") || Is("read-huge") || Is("writeback-loop")) {
    const SceUID thread =
        sceKernelCreateThread("huge", HugeBufferLoop, 40, kHugeBytes + 64 * 1024, 0, nullptr);
    sceKernelStartThread(thread, 0, nullptr);
    sceKernelSleepThread();
  }
  if (Is("stack-loop")) {
    for (;;) {
      sceKernelDeleteThread(sceKernelCreateThread("stack", EndAtOnce, 50, kHugeBytes, 0, nullptr));
    }
  }
  if (Is("cache-loop")) {
    for (;;) sceKernelDcacheWritebackInvalidateRange(gHuge, kHugeBytes);
  }
  if (Is("cheap-calls")) {
    for (;;) sceKernelGetSystemTimeLow();
  }
  if (Is("long-paths")) LongFailingPaths();
  if (Is("nest") || Is("descend")) DeepFolderLoops();
  if (Is("dopen-big") || Is("dread-big") || Is("mkdir-big") || Is("dopen-hold")) BigFolderLoops();
}

// What a thread finds in the registers no call touches, then leaves there: HI, LO, $f2 and the
// floating-point control word.
void RecordCoreState(const char* path) {
  unsigned state[4];
  asm volatile(
      ".set push\n.set hardfloat\n"
      "mfhi %0\nmflo %1\nmfc1 %2, $f2\ncfc1 %3, $31\n"
      ".set pop"
      : "=r"(state[0]), "=r"(state[1]), "=r"(state[2]), "=r"(state[3]));
  const SceUID fd = sceIoOpen(path, kIoWriteOnly | kIoCreate | kIoAppend, 0777);
  sceIoWrite(fd, state, sizeof state);
  sceIoClose(fd);
}

void LeaveCoreState() {
  asm volatile(
      ".set push\n.set hardfloat\n"
      "mthi %0\nmtlo %1\nmtc1 %2, $f2\nctc1 %3, $31\n"
      ".set pop"
      :
      : "r"(0x11111111u), "r"(0x22222222u), "r"(0x33333333u), "r"(0x00000003u));
}

int ProbeThread(SceSize, void*) {
  if (Is("state")) {
    RecordCoreState("ms0:/state-start.bin");
    LeaveCoreState();
    sceDisplayWaitVblankStart();
    RecordCoreState("ms0:/state-after.bin");
  }
  for (int frame = 0;; ++frame) {
    if (frame == 2) {
      if (Is("read")) ProbeReadUnmapped();
      if (Is("write")) ProbeWriteUnmapped();
      if (Is("unaligned")) ProbeUnalignedRead();
      if (Is("instruction")) ProbeUnknownInstruction();
      if (Is("jump")) ProbeJumpOut();
      if (Is("jump-kernel")) ProbeJumpKernel();
      if (Is("jump-unaligned")) ProbeJumpUnaligned();
      if (Is("divide")) ProbeDivideByZero(frame);
      if (Is("loop")) ProbeEndlessLoop();
      if (Is("calls")) ProbeManyCalls();
      if (Is("pointer")) ProbeBadPointer();
      if (Is("return")) return 0;
      if (Is("kernel")) ProbeKernelRead();
      if (Is("kernel-ram")) ProbeKernelRamRead();
      if (Is("raw-syscall")) ProbeRawSyscall();
      if (Is("branch")) ProbeBranch();
      if (Is("code-unsynced")) ProbeRewriteCode(false, CodeSync::kNone);
      if (Is("code-no-wb")) ProbeRewriteCode(false, CodeSync::kInvalidateOnly);
      if (Is("code-synced")) ProbeRewriteCode(false, CodeSync::kBoth);
      if (Is("code-read")) ProbeRewriteCode(true, CodeSync::kNone);
      if (Is("code-read-sync")) ProbeRewriteCode(true, CodeSync::kBoth);
      if (Is("code-forbidden")) ProbeRewriteCode(false, CodeSync::kBoth, 0x00000036u);
      if (Is("forbidden")) ProbeForbidden();
      if (Is("markers")) ProbeMarkers();
      if (Is("opens")) ProbeManyOpens();
      if (Is("float")) ProbeSinglePrecision();
      if (Is("list-dirty")) ProbeList(false, false);
      if (Is("list-old-order")) ProbeList(true, false);
      if (Is("list-clean")) ProbeList(false, true);
      if (Is("rewrite-vertex")) ProbeRewrite(false, false);
      if (Is("rewrite-word")) ProbeRewrite(false, true);
      if (Is("rewrite-synced")) ProbeRewrite(true, false);
      if (Is("wait-stalled")) ProbeSyncWait(false, false);
      if (Is("wait-list-stall")) ProbeSyncWait(false, true);
      if (Is("wait-whole")) ProbeSyncWait(true, true);
      if (Is("huge-primitive")) ProbeHugePrimitive();
      if (Is("scratchpad")) ProbeScratchpad();
      if (Is("frame-dirty")) ProbeCachedFrameBuffer(false);
      if (Is("frame-clean")) ProbeCachedFrameBuffer(true);
      if (Is("low-pointers")) ProbeLowPointers();
      if (Is("threads")) ProbeThreadBomb();
      if (Is("arguments")) ProbeArgumentBomb();
      HostileLoop();
      if (Is("recurse")) {
        // A stack never used below it takes the damage, so the fault comes where it is meant to.
        sceKernelCreateThread("padding", EndAtOnce, 50, 0x4000, 0, nullptr);
        const SceUID thread = sceKernelCreateThread("recurse", RecurseThread, 30, 4096, 0, nullptr);
        sceKernelStartThread(thread, 0, nullptr);
      }
    }
    sceDisplayWaitVblankStart();
  }
}

}  // namespace

CONSOLE_API int module_start(SceSize, void*) {
  ReadScenario("ms0:/probe.txt", scenario, kScenarioLength);
  const SceUID thread = sceKernelCreateThread("probe", ProbeThread, 40, 0x4000, 0, nullptr);
  if (thread >= 0) sceKernelStartThread(thread, 0, nullptr);
  // Every stack it can get, never started: user RAM is full for whoever comes next.
  if (Is("ram-hog")) {
    static const int kSizes[] = {1024 * 1024, 64 * 1024, 4096};
    for (int size : kSizes) {
      while (sceKernelCreateThread("hog", EndAtOnce, 50, size, 0, nullptr) >= 0) {
      }
    }
  }
  return 0;
}
