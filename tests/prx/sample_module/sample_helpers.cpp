/*
 * Two plain multiplies that the sample module calls both directly and through its pointer table.
 */
#include "sample_helpers.h"

int Double(int value) { return 2 * value; }
int Triple(int value) { return 3 * value; }
