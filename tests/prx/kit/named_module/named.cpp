// Starts and stays: its record is all the test reads.
#include "console/module.h"

CONSOLE_API int module_start(SceSize, void*) { return 0; }
