// A module whose record is static beside an exported module_start: its system export must still
// point at the record.
#include "console/module.h"

CONSOLE_MODULE_INFO(static, "prx_static_info", 0, 1, 0);

CONSOLE_API int module_start(SceSize, void*) { return 0; }
