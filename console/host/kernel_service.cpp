/*
 * Implements the console's thread and module services on the calling machine's scheduler and lists
 * them for the service table. As with the file services, each call returns kErrorKernelNoContext
 * outside a machine context. Every call except the delay reports its name, arguments and result.
 * The delay turns microseconds into whole frames of vblank waiting on the current thread.
 * Self-unload reports itself, asks the machine to unload the calling module, and then leaves by
 * throwing ThreadEnd instead of returning.
 */
#include <algorithm>

#include "console/errors.h"
#include "console/kernel.h"
#include "service_table.h"
#include "services_common.h"

using namespace host;

CONSOLE_API SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry,
                                         int initialPriority, int stackSize, SceUInt attributes,
                                         SceKernelThreadOptParam* /*options*/) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr) return kErrorKernelNoContext;
  // A null name is refused with kErrorIllegalArgument before it reaches the scheduler, and that
  // refusal is still reported.
  const SceUID id = name == nullptr ? kErrorIllegalArgument
                                    : context.machine->scheduler().Create(
                                          name, entry, initialPriority, stackSize, context.module);
  return context.machine->Report("sceKernelCreateThread",
                                 {name, initialPriority, stackSize, attributes}, id, true);
}

CONSOLE_API int sceKernelStartThread(SceUID threadId, SceSize argumentLength,
                                     void* argumentPointer) {
  Machine* machine = CallingMachine();
  if (machine == nullptr) return kErrorKernelNoContext;
  // Start takes the pointer before the length, the reverse of this call's own parameter order.
  const int result = machine->scheduler().Start(threadId, argumentPointer, argumentLength);
  return machine->Report("sceKernelStartThread",
                         {static_cast<std::uint32_t>(threadId), static_cast<int>(argumentLength)},
                         result, true);
}

CONSOLE_API int sceKernelDelayThread(SceUInt microseconds) {
  const Context& context = CurrentContext();
  // A delay also needs a current thread, since the wait is placed on that thread.
  if (context.machine == nullptr || context.thread == nullptr) return kErrorKernelNoContext;
  // Time passes only frame by frame here, so a delay lasts the whole frames that cover it.
  const auto frames =
      (std::uint64_t{microseconds} + Machine::kFrameMicroseconds - 1) / Machine::kFrameMicroseconds;
  // The sum is done in 64 bits, so a delay near the 32-bit maximum cannot wrap. With a frame of F
  // microseconds, delays of 1 to F give 1 frame and F + 1 gives 2. A zero delay rounds to 0
  // frames, which max raises to 1.
  context.machine->scheduler().WaitVblank(*context.thread,
                                          static_cast<int>(std::max<std::uint64_t>(frames, 1)));
  // Returns 0 whatever the wait does, and the call is not reported.
  return 0;
}

CONSOLE_API int sceKernelSelfStopUnloadModule(int exitCode, SceSize argumentLength,
                                              void* /*argumentPointer*/) {
  const Context& context = CurrentContext();
  if (context.machine == nullptr || context.module == nullptr) return kErrorKernelNoContext;
  // The report comes before the unload request and the throw, because nothing after the throw
  // runs.
  context.machine->Report("sceKernelSelfStopUnloadModule",
                          {exitCode, static_cast<int>(argumentLength)}, 0, true);
  context.machine->RequestUnload(*context.module);
  // The throw unwinds out of the service call, so the call has no path that returns a value.
  throw ThreadEnd{};
}

namespace host {

std::span<const ServiceRow> KernelServices() {
  static constexpr ServiceRow kRows[] = {
      {"ThreadManForUser", "sceKernelCreateThread"},
      {"ThreadManForUser", "sceKernelStartThread"},
      {"ThreadManForUser", "sceKernelDelayThread"},
      {"ModuleMgrForUser", "sceKernelSelfStopUnloadModule"},
  };
  return kRows;
}

}  // namespace host
