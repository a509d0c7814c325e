// A blocking service's wait, the same for native and console modules: the service's attempt is
// tried, and while it would block the thread gives up the core until something it may wait for
// changes, its timeout passes or its object goes away. Time passes frame by frame, so a timeout
// lasts the whole frames that cover it.
#pragma once

#include <functional>
#include <optional>

#include "console/types.h"
#include "machine/context.h"

namespace host {

// The result of one try: a value ends the wait, nothing means the caller must wait.
using WaitAttempt = std::function<std::optional<int>()>;

// `object` is what the wait is on (0 for none), `timeout` the caller's microseconds (null: none),
// written back with what is left of them. A console module's thread makes the call again when it
// wakes; the wait it was in goes on. Returns the attempt's result, the console's timeout or
// deleted-object error, or, from a context that cannot wait, kErrorCannotWait.
int WaitUntil(const Context& context, SceUID object, SceUInt* timeout, const WaitAttempt& attempt);

// Blocks the calling thread for at least `microseconds`, in the whole frames that cover them (one
// at least), and traces the call as `service`. 0x80020001 outside a thread.
int DelayCallingThread(const char* service, SceUInt microseconds);

}  // namespace host
