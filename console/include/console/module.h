// The module-information record that the loader reads from every module image.
#pragma once

#include "console/types.h"

struct ModuleInfo {
  std::uint16_t attributes;
  std::uint8_t versionMinor;
  std::uint8_t versionMajor;
  char name[28];
#if defined(__mips__)
  // On the console the record also locates the module's gp and its export and import tables.
  const void* gp;
  const void* exportsStart;
  const void* exportsEnd;
  const void* importsStart;
  const void* importsEnd;
#endif
};

// Section the loader searches for the record, exported or not.
#define CONSOLE_MODULE_INFO_SECTION ".sceModuleInfo"

#if defined(__mips__)
// Placed by the console link.
extern "C" const char _gp[], __lib_ent_top[], __lib_ent_bottom[], __lib_stub_top[],
    __lib_stub_bottom[];
#define CONSOLE_MODULE_INFO_TABLES \
  , _gp, __lib_ent_top, __lib_ent_bottom, __lib_stub_top, __lib_stub_bottom
#else
#define CONSOLE_MODULE_INFO_TABLES
#endif

// Defines the module's `module_info` record. `linkage` is CONSOLE_API for a module that exports
// it, or `static` for one that exports nothing.
#define CONSOLE_MODULE_INFO(linkage, moduleName, moduleAttributes, major, minor) \
  linkage __attribute__((section(CONSOLE_MODULE_INFO_SECTION), used))            \
  const ModuleInfo module_info = {moduleAttributes, minor, major,                \
                                  moduleName CONSOLE_MODULE_INFO_TABLES}
