// The C library functions that the compiler and the plug-ins call, for modules that link no C
// library. The standard headers are left out: they declare these with other attributes.
#include "console/c_library.h"

#include <cstdarg>
#include <cstddef>

#include "text_format.h"

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) noexcept {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  while (size-- > 0) *to++ = *from++;
  return destination;
}

// Copies forward when the destination starts below the source, else from the last byte down, so
// overlapping bytes are read before they are overwritten; moving 4 bytes from offset 0 to offset 2
// writes offsets 5, 4, 3, 2 in that order.
void* memmove(void* destination, const void* source, std::size_t size) noexcept {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to < from) {
    while (size-- > 0) *to++ = *from++;
  } else {
    while (size-- > 0) to[size] = from[size];
  }
  return destination;
}

void* memset(void* destination, int value, std::size_t size) noexcept {
  auto* to = static_cast<unsigned char*>(destination);
  while (size-- > 0) *to++ = static_cast<unsigned char>(value);
  return destination;
}

// Compares bytes as unsigned values and returns only -1, 0 or 1, at the first byte that differs; a
// size of 0 returns 0.
int memcmp(const void* left, const void* right, std::size_t size) noexcept {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (; size > 0; --size, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

std::size_t strlen(const char* text) noexcept {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// Stops at the first differing byte or at the left string's end; the bytes are compared unsigned,
// so those above 0x7F sort after ASCII.
int strcmp(const char* left, const char* right) noexcept {
  const auto* a = reinterpret_cast<const unsigned char*>(left);
  const auto* b = reinterpret_cast<const unsigned char*>(right);
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

char* strcpy(char* destination, const char* source) noexcept {
  char* to = destination;
  // The test comes after the store, so the terminator is copied too.
  while ((*to++ = *source++) != '\0') {
  }
  return destination;
}

int vsnprintf(char* text, std::size_t capacity, const char* format, va_list arguments) noexcept {
  struct Buffer {
    char* text;
    std::size_t capacity;
    std::size_t length;
  } buffer{text, capacity, 0};
  const int length = text_format::Format(
      [](const char* run, int count, void* context) {
        auto& into = *static_cast<Buffer*>(context);
        for (int i = 0; i < count; ++i, ++into.length) {
          // The length keeps counting past the capacity while bytes are stored only with one slot
          // left for the terminator.
          if (into.length + 1 < into.capacity) into.text[into.length] = run[i];
        }
      },
      &buffer, format, arguments);
  // Terminates where writing stopped, or in the last slot when the output was cut: capacity 4 and
  // "hello" leave buffer.length at 5, so text[3] takes the terminator and "hel" remains. Capacity
  // 0 leaves `text` untouched.
  if (capacity > 0) text[buffer.length < capacity ? buffer.length : capacity - 1] = '\0';
  return length;
}

int snprintf(char* text, std::size_t capacity, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf does all of the bounding; this only gathers the arguments.
  const int length = vsnprintf(text, capacity, format, arguments);
  va_end(arguments);
  return length;
}

}  // extern "C"
