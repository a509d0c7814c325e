/*
 * Provides the thread and module services: creating, starting and delaying a thread, and a
 * module's request to unload itself. Native and console modules share CreateThread. A native entry
 * comes as a host function, a console entry as a guest address. Successful creation and start
 * charge the caller for the stack or argument bytes. A creation refused for lack of memory leaves
 * a note on the module, so the end of the run can say why its thread never ran. The adapters check
 * a console module's pointers and return each result as a register word.
 */
#include <algorithm>
#include <string>

#include "console/errors.h"
#include "console/kernel.h"
#include "services/kernel_wait.h"
#include "services/service_costs.h"
#include "services/service_table.h"
#include "services/services_common.h"

using namespace host;

namespace {

SceUID CreateThread(const char* name, ThreadEntry entry, int initialPriority, int stackSize,
                    SceUInt attributes) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  // A null name is refused here and never reaches the scheduler.
  const SceUID id = name == nullptr ? kErrorIllegalArgument
                                    : context.machine->scheduler().Create(
                                          name, entry, initialPriority, stackSize, context.module);
  // A plug-in may ignore the error and simply not run: the end of the run says why.
  if (id == kErrorNoMemory && context.module != nullptr && context.module->threadNeverRan.empty()) {
    context.module->threadNeverRan = std::string("its thread \"") + name +
                                     "\" never ran: creating it failed with 0x80020190 (no room "
                                     "for its stack in user RAM, or the thread table is full)";
  }
  // The caller pays only for a thread that was created. A stack of 0x4000 bytes costs 0x4000 / 4 =
  // 4096 cycles.
  if (id >= 0)
    context.machine->ChargeWork(static_cast<std::uint64_t>(stackSize) / kStackBytesPerCycle);
  return context.machine->Report("sceKernelCreateThread",
                                 {name, initialPriority, stackSize, attributes}, id, true);
}

}  // namespace

CONSOLE_API SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry,
                                         int initialPriority, int stackSize, SceUInt attributes,
                                         SceKernelThreadOptParam* /*options*/) {
  return CreateThread(name, ThreadEntry{entry, 0}, initialPriority, stackSize, attributes);
}

CONSOLE_API int sceKernelStartThread(SceUID threadId, SceSize argumentLength,
                                     void* argumentPointer) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  const int result = machine->scheduler().Start(threadId, argumentPointer, argumentLength);
  // The argument bytes are charged only after a successful start, at the same rate as a stack.
  if (result >= 0) machine->ChargeWork(argumentLength / kStackBytesPerCycle);
  return machine->Report("sceKernelStartThread",
                         {static_cast<std::uint32_t>(threadId), static_cast<int>(argumentLength)},
                         result, true);
}

CONSOLE_API int sceKernelDelayThread(SceUInt microseconds) {
  return DelayCallingThread("sceKernelDelayThread", microseconds);
}

CONSOLE_API int sceKernelSelfStopUnloadModule(int exitCode, SceSize argumentLength,
                                              void* /*argumentPointer*/) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.module == nullptr) return kErrorKernelNoContext;
  // The call is traced before the unload is requested, because the throw that follows ends the
  // calling thread and never returns.
  context.machine->Report("sceKernelSelfStopUnloadModule",
                          {exitCode, static_cast<int>(argumentLength)}, 0, true);
  context.machine->RequestUnload(*context.module);
  throw ThreadEnd{};
}

namespace {

void CreateThreadOnCore(GuestCall& call) {
  const char* name = call.String(0);
  // The trace shows all five raw words: name, entry, priority, stack size and attributes.
  if (name == nullptr) return call.FailBadAddress(5);
  call.Return(static_cast<std::uint32_t>(CreateThread(name, ThreadEntry{nullptr, call.Word(1)},
                                                      call.Int(2), call.Int(3), call.Word(4))));
}

void StartThread(GuestCall& call) {
  // A zero length passes a null pointer without touching memory. Any other length needs its whole
  // range mapped.
  void* arguments = call.Word(1) != 0 ? call.Bytes(2, call.Word(1)) : nullptr;
  if (call.Word(1) != 0 && arguments == nullptr) return call.FailBadAddress(3);
  call.Return(
      static_cast<std::uint32_t>(sceKernelStartThread(call.Int(0), call.Word(1), arguments)));
}

void DelayThread(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(sceKernelDelayThread(call.Word(0))));
}

void SelfStopUnloadModule(GuestCall& call) {
  call.Return(static_cast<std::uint32_t>(
      sceKernelSelfStopUnloadModule(call.Int(0), call.Word(1), nullptr)));
}

}  // namespace

namespace host {

std::span<const ServiceRow> KernelServices() {
  static constexpr ServiceRow kRows[] = {
      {"ThreadManForUser", "sceKernelCreateThread", CreateThreadOnCore},
      {"ThreadManForUser", "sceKernelStartThread", StartThread},
      {"ThreadManForUser", "sceKernelDelayThread", DelayThread},
      {"ModuleMgrForUser", "sceKernelSelfStopUnloadModule", SelfStopUnloadModule},
  };
  return kRows;
}

}  // namespace host
