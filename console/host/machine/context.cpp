/*
 * Each host thread keeps its own current context, empty until set.
 */
#include "machine/context.h"

namespace host {

namespace {
thread_local Context current;
}

const Context& CurrentContext() { return current; }
void SetCurrentContext(const Context& context) { current = context; }

}  // namespace host
