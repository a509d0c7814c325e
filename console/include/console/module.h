// The module-information record that the loader reads from every module image, and the start
// entry.
//
// A plug-in defines, once:
//   CONSOLE_MODULE_INFO(CONSOLE_API, "HUD", 0, 1, 0);   // name, attributes, version 1.0
//   CONSOLE_API int module_start(SceSize argumentLength, void* argumentPointer);
// module_start runs once when the module is loaded, on a start thread of its own with a 64 KiB
// stack, at priority 0x20; its arguments are the module's path (length and pointer). The loader
// waits for it before it starts the next module, so it must return soon (plugin-host ends a run
// whose start routine holds the boot past --start-limit frames):
// the usual start creates the plug-in's thread, starts it with the same arguments and returns 0,
// which keeps the module resident. The host console ignores the result; on the console a
// non-zero one (a negative error: the start failed) lets the system unload the module again.
// A module may instead export nothing and be started at its image's entry point, alike.
// (add_console_module writes the record from its NAME and VERSION.)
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

// Defines the module's `module_info` record. `linkage` is CONSOLE_API to export it, or `static`;
// either works beside an exported module_start (the system export finds the record by its
// section). `moduleName` has at most 27 characters. `moduleAttributes` is 0: a user module, the
// kind plug-ins are. The version is major.minor, each 0 to 255.
#define CONSOLE_MODULE_INFO(linkage, moduleName, moduleAttributes, major, minor) \
  linkage __attribute__((section(CONSOLE_MODULE_INFO_SECTION), used))            \
  const ModuleInfo module_info = {moduleAttributes, minor, major,                \
                                  moduleName CONSOLE_MODULE_INFO_TABLES}
