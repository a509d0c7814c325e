// A blocking service's wait, the same for native and console modules: the service's attempt is
// tried, and while it would block the thread waits until whoever can end its wait does (a signal,
// a flag set, a wakeup, a deletion), or its timeout passes on the console clock. The result is
// decided then; the waiting thread only collects it.
#pragma once

#include <functional>
#include <optional>

#include "console/types.h"
#include "machine/context.h"
#include "machine/scheduler.h"

namespace host {

// The result of one try: a value ends the call, nothing means the caller must wait.
using WaitAttempt = std::function<std::optional<int>()>;

// `wait` is what the caller waits for, `timeout` its microseconds (null: none), written back with
// what is left of them; `outBits` gets an event flag's bits when the wait ends with a release. A
// console module's thread makes the call again when it wakes, to collect the result. Returns the
// attempt's result, the result the wait ended with, or, from a context that cannot wait,
// kErrorCannotWait.
int WaitUntil(const Context& context, ThreadWait wait, SceUInt* timeout, const WaitAttempt& attempt,
              SceUInt* outBits = nullptr);

// Whether the calling thread is a console module's that just began to wait: its call's outputs
// wait for the call made again when it wakes.
bool WaitingToCollect(const Context& context);

// Blocks the calling thread for `microseconds` of the console clock (0 yields to the ready
// threads of its priority), and traces the call as `service`. 0x80020001 outside a thread.
int DelayCallingThread(const char* service, SceUInt microseconds);

}  // namespace host
