/*
 * Checks text_format::Format, which hands its output to a sink as runs of characters with a length
 * rather than one call per character. The helpers below collect those runs into a Received, count
 * the sink calls, and require the count Format returns to equal the characters delivered. Output
 * is compared with snprintf for the supported conversions. Run counts are checked directly for a
 * single string, adjacent conversions and long padding.
 */
#include "text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

struct Received {
  std::string text;
  int runs = 0;
};

// The sink for Format: `into` must be the Received passed with it. A zero or negative length fails
// the test, and each call counts as one run.
void Take(const char* text, int length, void* into) {
  auto& received = *static_cast<Received*>(into);
  EXPECT_GT(length, 0) << "an empty run";
  received.text.append(text, static_cast<std::size_t>(length));
  ++received.runs;
}

// Runs consumes `arguments`, so callers must call va_end on it afterwards and not read it again.
Received Runs(const char* format, va_list arguments) {
  Received received;
  const int count = text_format::Format(Take, &received, format, arguments);
  EXPECT_EQ(count, static_cast<int>(received.text.size()));
  return received;
}

Received RunsOf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Received received = Runs(format, arguments);
  va_end(arguments);
  return received;
}

std::string Ours(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Received received = Runs(format, arguments);
  va_end(arguments);
  return received.text;
}

// snprintf writes into 256 bytes, so every format checked here stays well under that length.
template <typename... Arguments>
void ExpectAsTheCLibrary(const char* format, Arguments... arguments) {
  char expected[256];
  std::snprintf(expected, sizeof expected, format, arguments...);
  EXPECT_EQ(Ours(format, arguments...), expected) << "format \"" << format << "\"";
}

TEST(TextFormat, ConversionsFlagsAndWidthsMatchTheCLibrary) {
  ExpectAsTheCLibrary("plain text, no conversion");
  ExpectAsTheCLibrary("%d|%i|%d|%d", 0, 42, -7, INT_MIN);
  ExpectAsTheCLibrary("%d", INT_MAX);
  ExpectAsTheCLibrary("%u|%u|%x|%X", 0u, UINT_MAX, 0xBEEFu, 0xBEEFu);
  ExpectAsTheCLibrary("%ld|%lu|%lx", LONG_MIN, ULONG_MAX, 0x1234ABCDul);
  ExpectAsTheCLibrary("[%5d][%-5d][%05d][%05d][%-05d]", 42, 42, 42, -42, 42);
  ExpectAsTheCLibrary("[%2d][%02x]", 12345, 0xABCu);
  ExpectAsTheCLibrary("[%s][%8s][%-8s][%1s]", "abc", "abc", "abc", "abc");
  ExpectAsTheCLibrary("[%c][%3c][%-3c]", 'x', 'y', 'z');
  ExpectAsTheCLibrary("100%% of %s", "it");
  ExpectAsTheCLibrary("Code: %d%d%d%d", 7, 3, 9, 5);
  // Fields wider than the earlier ones check long padding, and that text after the padding still
  // follows in order.
  ExpectAsTheCLibrary("[%70d][%-66s]|%s|", -12, "wide", "after the padding");
}

TEST(TextFormat, CharactersArriveInRunsNotOneByOne) {
  // The whole argument text arrives in a single sink call.
  EXPECT_EQ(RunsOf("%s", "Tolvaric PRX v2 by Brannek").runs, 1);
  // Ten characters arrive in two calls, so the four digits are not sent one by one.
  EXPECT_EQ(RunsOf("Code: %d%d%d%d", 7, 3, 9, 5).runs, 2);
  const Received padded = RunsOf("%130d", 5);
  EXPECT_EQ(padded.text, std::string(129, ' ') + "5");
  // 130 characters arrive in three calls.
  EXPECT_EQ(padded.runs, 3) << "a full run goes over before the next character";
}

TEST(TextFormat, UnknownConversionsAreShownAsWrittenAndNullTextAsTheCLibraryShowsIt) {
  // An unknown conversion is copied through from its percent sign, flags and width included. A
  // lone percent sign at the end is kept as well.
  EXPECT_EQ(Ours("a%qb"), "a%qb");
  EXPECT_EQ(Ours("%-4q!"), "%-4q!");
  EXPECT_EQ(Ours("ends in %"), "ends in %");
  EXPECT_EQ(Ours("[%s]", static_cast<const char*>(nullptr)), "[(null)]");
}

}  // namespace
