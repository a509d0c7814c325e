// The sample module's second object file.
#pragma once

int Double(int value);
int Triple(int value);
