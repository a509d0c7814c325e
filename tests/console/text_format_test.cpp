/*
 * Checks text_format::Format with a sink that takes one character per call. Its output is compared
 * with snprintf on the same format and arguments, and unknown conversions and a null string must
 * come out as written.
 */
#include "text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

// The capture-less lambda converts to the plain function pointer Format expects and appends to the
// std::string passed as `into`. Format's returned count must equal the characters it sent.
std::string Ours(const char* format, ...) {
  std::string text;
  va_list arguments;
  va_start(arguments, format);
  const int count = text_format::Format(
      [](char character, void* into) { static_cast<std::string*>(into)->push_back(character); },
      &text, format, arguments);
  va_end(arguments);
  EXPECT_EQ(count, static_cast<int>(text.size()));
  return text;
}

template <typename... Arguments>
void ExpectAsTheCLibrary(const char* format, Arguments... arguments) {
  char expected[256];
  std::snprintf(expected, sizeof expected, format, arguments...);
  EXPECT_EQ(Ours(format, arguments...), expected) << "format \"" << format << "\"";
}

TEST(TextFormat, ConversionsFlagsAndWidthsMatchTheCLibrary) {
  ExpectAsTheCLibrary("plain text, no conversion");
  // INT_MIN and, below, UINT_MAX, LONG_MIN and ULONG_MAX check the extremes, where the magnitude
  // of the smallest value does not fit its signed type.
  ExpectAsTheCLibrary("%d|%i|%d|%d", 0, 42, -7, INT_MIN);
  ExpectAsTheCLibrary("%d", INT_MAX);
  ExpectAsTheCLibrary("%u|%u|%x|%X", 0u, UINT_MAX, 0xBEEFu, 0xBEEFu);
  ExpectAsTheCLibrary("%ld|%lu|%lx", LONG_MIN, ULONG_MAX, 0x1234ABCDul);
  // "%05d" with -42 gives "-0042", with the sign before the zeros. "%-05d" pads on the right with
  // spaces, as the C library does.
  ExpectAsTheCLibrary("[%5d][%-5d][%05d][%05d][%-05d]", 42, 42, 42, -42, 42);
  // A width smaller than the text never cuts it.
  ExpectAsTheCLibrary("[%2d][%02x]", 12345, 0xABCu);
  ExpectAsTheCLibrary("[%s][%8s][%-8s][%1s]", "abc", "abc", "abc", "abc");
  ExpectAsTheCLibrary("[%c][%3c][%-3c]", 'x', 'y', 'z');
  ExpectAsTheCLibrary("100%% of %s", "it");
  ExpectAsTheCLibrary("Code: %d%d%d%d", 7, 3, 9, 5);
}

TEST(TextFormat, UnknownConversionsAreShownAsWrittenAndNullTextAsTheCLibraryShowsIt) {
  // An unknown conversion is copied through from its percent sign, flags and width included.
  EXPECT_EQ(Ours("a%qb"), "a%qb");
  EXPECT_EQ(Ours("%-4q!"), "%-4q!");
  EXPECT_EQ(Ours("ends in %"), "ends in %");
  EXPECT_EQ(Ours("[%s]", static_cast<const char*>(nullptr)), "[(null)]");
}

}  // namespace
