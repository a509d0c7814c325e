// The module-information record that the loader reads from every module image.
#pragma once

#include "console/types.h"

struct ModuleInfo {
  std::uint16_t attributes;
  std::uint8_t versionMinor;
  std::uint8_t versionMajor;
  char name[28];
};

// Section the loader searches for the record, exported or not.
#define CONSOLE_MODULE_INFO_SECTION ".sceModuleInfo"

// Defines the module's `module_info` record. `linkage` is CONSOLE_API for a module that exports
// it, or `static` for one that exports nothing.
#define CONSOLE_MODULE_INFO(linkage, moduleName, moduleAttributes, major, minor) \
  linkage __attribute__((section(CONSOLE_MODULE_INFO_SECTION), used))            \
  const ModuleInfo module_info = {moduleAttributes, minor, major, moduleName}
