// What one run's trace holds is bounded: a long text shown cut, with its length, and at most so
// many calls a frame, the rest counted in a line of their own.
#include "common/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::Trace;
using host::TraceArgument;

// Quotes are escaped, and a text of exactly kLongestTextShown bytes is shown whole. One byte more
// is cut back to kLongestTextShown source bytes, followed by the full length in bytes. In the last
// case the escaped \x1B counts as one of the bytes kept, so longest.substr(1) follows it and the
// length said is longest.size() + 1.
TEST(TraceTest, ALongTextIsCutAndItsLengthSaid) {
  const std::string longest(Trace::kLongestTextShown, 'a');
  // The escape byte is the one byte past the limit, so it is cut away and never shows escaped.
  const std::string longer = longest + "\x1B";
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"ms0:/a\"b", "\"ms0:/a\\\"b\""},
      {longest, "\"" + longest + "\""},
      {longer, "\"" + longest + "\"... (" + std::to_string(longer.size()) + " bytes)"},
      {"\x1B" + longest,
       "\"\\x1B" + longest.substr(1) + "\"... (" + std::to_string(longest.size() + 1) + " bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(TraceArgument(c.text.c_str()).Formatted(), c.shown);
}

// Each pass records two calls, but the filter drops sceCtrlReadLatch, so only the
// kMostCallsPerFrame + 5 sceIoClose calls count, 5 of them over the limit. The lines expected are
// the traced calls plus the note, the summary and frame 4's call, hence the + 3.
TEST(TraceTest, CallsPastTheMostOfAFrameAreCountedAndSaidWhenItEnds) {
  Trace trace;
  std::vector<std::string> lines;
  trace.SetSink([&lines](const std::string& line) { lines.push_back(line); });
  trace.SetCallFilter([](std::string_view service) { return service != "sceCtrlReadLatch"; });
  const TraceArgument argument(7);
  for (int call = 0; call < Trace::kMostCallsPerFrame + 5; ++call) {
    // The result -1 is shown as its 32-bit hex form, 0xFFFFFFFF.
    trace.Record(3, "probe.prx", "sceIoClose", std::span(&argument, 1), -1);
    trace.Record(3, "probe.prx", "sceCtrlReadLatch", {}, 0);
  }
  // A note is not counted as a call and still comes after the limit. It lands before the summary,
  // which EndFrame writes.
  trace.Note(3, "a note still comes");
  trace.EndFrame();
  // After EndFrame the count starts over, so frame 4's call is traced.
  trace.Record(4, "probe.prx", "sceIoClose", std::span(&argument, 1), 0);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(Trace::kMostCallsPerFrame) + 3);
  EXPECT_EQ(lines.front(), "frame 3 probe.prx: sceIoClose(7) = 0xFFFFFFFF");
  const auto after = lines.end() - 3;
  EXPECT_EQ(after[0], "frame 3 a note still comes");
  EXPECT_EQ(after[1], "frame 3 trace: 5 more calls left out, at most " +
                          std::to_string(Trace::kMostCallsPerFrame) + " are traced a frame");
  EXPECT_EQ(after[2], "frame 4 probe.prx: sceIoClose(7) = 0") << "the next frame starts afresh";
}

}  // namespace
