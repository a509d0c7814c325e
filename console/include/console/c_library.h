// The C library functions the console library provides to console code, which links no other C
// library: only these link. Natively the host's own C library provides them. Declared as the
// standard headers declare them (noexcept), so either may be included beside this one.
#pragma once

#include <cstdarg>
#include <cstddef>

#if defined(__mips__)
extern "C" {
void* memcpy(void* destination, const void* source, std::size_t size) noexcept;
// Copies correctly when the ranges overlap.
void* memmove(void* destination, const void* source, std::size_t size) noexcept;
void* memset(void* destination, int value, std::size_t size) noexcept;
int memcmp(const void* left, const void* right, std::size_t size) noexcept;
std::size_t strlen(const char* text) noexcept;
int strcmp(const char* left, const char* right) noexcept;
char* strcpy(char* destination, const char* source) noexcept;
// Formats as printf does, with the conversions d i u x X c s %, the flags '-' and '0', a width and
// the 'l' size (no floating point, no precision). Writes at most `capacity` bytes, the last a NUL,
// and returns the length the whole text would have.
int vsnprintf(char* text, std::size_t capacity, const char* format, va_list arguments) noexcept
    __attribute__((format(printf, 3, 0)));
int snprintf(char* text, std::size_t capacity, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
}
#else
#include <cstdio>
#include <cstring>
#endif
