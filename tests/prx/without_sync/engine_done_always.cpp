// quorrant as first written: it never asks whether the engine is done with a buffer before it
// writes the next frame's list there.
#include "list_reuse.h"

bool EngineDoneWith(int /*listId*/) { return true; }
