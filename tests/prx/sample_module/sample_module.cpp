// A small module for the packaging tests, built both as a console module and as a native one: it
// calls two services, calls into another object file directly and through a table of function
// pointers in data, and keeps a total in data reached by address.
#include "console/ctrl.h"
#include "console/display.h"
#include "console/module.h"
#include "sample_helpers.h"

CONSOLE_MODULE_INFO(CONSOLE_API, "prx_sample", 0, 1, 2);

// Writable and visible, so the table stays in data with a pointer to each function.
int (*sampleSteps[])(int) = {Double, Triple};
int sampleTotal;

CONSOLE_API int module_start(SceSize, void*) {
  ControllerSample sample{};
  for (int frame = 0; frame < 3; ++frame) {
    sceCtrlPeekBufferPositive(&sample, 1);
    sampleTotal += sampleSteps[frame % 2](static_cast<int>(sample.buttons));
    sceDisplayWaitVblankStart();
  }
  return Triple(sampleTotal);
}
