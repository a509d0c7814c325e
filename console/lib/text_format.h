// printf-style formatting for the debug text screen, with no C library beneath it.
#pragma once

#include <cstdarg>

namespace text_format {

// Takes the next `length` characters of the output: whole runs, so no call is paid per character.
using Put = void (*)(const char* text, int length, void* context);

// Formats `format` with its arguments, handing the characters to `put` in order; returns the count.
// Conversions: d i u x X c s %, with the flags '-' and '0', a width and the 'l' size.
int Format(Put put, void* context, const char* format, va_list arguments);

}  // namespace text_format
