/*
 * Tests for the plugin list: enabling a module's path in the list text, reading the list into
 * entries, splitting it into lines within a bounded number of byte searches, and suggesting the
 * nearest option name. Enabling and reading agree on what a line names. Both stop each line at a
 * NUL and number lines from 1, counting blank ones.
 */
#include "stick_setup/plugin_list.h"

#include <gtest/gtest.h>

#include "command/nearest_name.h"
#include "stick_setup/plugin_list_lines.h"

namespace {

// The path every enabling case works on. The cases show it matched whole and in any letter case,
// so "tolvaric.prx.old" is another module.
constexpr const char* kTolvaric = "ms0:/seplugins/tolvaric.prx";

TEST(PluginListTest, EnablingKeepsEveryOtherLineAndNeverDuplicates) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
    ListChange change;
  } cases[] = {
      {"a new list", "", "ms0:/seplugins/tolvaric.prx 1\n", ListChange::kAdded},
      {"other lines kept", "ms0:/seplugins/other.prx 1\n\nms0:/seplugins/off.prx 0\n",
       "ms0:/seplugins/other.prx 1\n\nms0:/seplugins/off.prx 0\nms0:/seplugins/tolvaric.prx 1\n",
       ListChange::kAdded},
      {"already enabled", "a.prx 1\nms0:/seplugins/tolvaric.prx 1\n",
       "a.prx 1\nms0:/seplugins/tolvaric.prx 1\n", ListChange::kAlreadyEnabled},
      {"disabled becomes enabled", "a.prx 1\nms0:/seplugins/tolvaric.prx 0\nb.prx 0\n",
       "a.prx 1\nms0:/seplugins/tolvaric.prx 1\nb.prx 0\n", ListChange::kEnabled},
      {"named in another case", "MS0:/SEPLUGINS/TOLVARIC.PRX 0\n",
       "MS0:/SEPLUGINS/TOLVARIC.PRX 1\n", ListChange::kEnabled},
      {"spacing kept", "  ms0:/seplugins/tolvaric.prx\t0  \n",
       "  ms0:/seplugins/tolvaric.prx\t1  \n", ListChange::kEnabled},
      {"a path without a state", "ms0:/seplugins/tolvaric.prx\n", "ms0:/seplugins/tolvaric.prx 1\n",
       ListChange::kEnabled},
      {"CRLF line ends", "a.prx 1\r\nb.prx 0\r\n",
       "a.prx 1\r\nb.prx 0\r\nms0:/seplugins/tolvaric.prx 1\r\n", ListChange::kAdded},
      {"CRLF disabled line", "ms0:/seplugins/tolvaric.prx 0\r\nb.prx 1\r\n",
       "ms0:/seplugins/tolvaric.prx 1\r\nb.prx 1\r\n", ListChange::kEnabled},
      {"no line end at the end", "a.prx 1", "a.prx 1\nms0:/seplugins/tolvaric.prx 1\n",
       ListChange::kAdded},
      {"a byte order mark", "\xEF\xBB\xBFms0:/seplugins/tolvaric.prx 0\n",
       "\xEF\xBB\xBFms0:/seplugins/tolvaric.prx 1\n", ListChange::kEnabled},
      {"a longer name is another module", "ms0:/seplugins/tolvaric.prx.old 1\n",
       "ms0:/seplugins/tolvaric.prx.old 1\nms0:/seplugins/tolvaric.prx 1\n", ListChange::kAdded},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    // Each case is enabled twice. The first call's result and text come from the table, and the
    // second call must give kAlreadyEnabled and leave the text untouched.
    EXPECT_EQ(EnableInPluginList(text, kTolvaric), c.change) << c.name;
    EXPECT_EQ(text, c.after) << c.name;
    // Once enabled, it stays one line.
    EXPECT_EQ(EnableInPluginList(text, kTolvaric), ListChange::kAlreadyEnabled) << c.name;
    EXPECT_EQ(text, c.after) << c.name;
  }
}

TEST(PluginListTest, ReadingGivesTheNamedModulesInOrderWithTheirState) {
  using namespace std::string_literals;
  // Traced by line: 1 "a" (byte order mark skipped), 2 blank, 3 "b", 4 "c" without a state, 5 "d"
  // with its extra word dropped, 6 "e" cut at its NUL, 7 "f" with state "2", 8 starts with a NUL
  // and names nothing, 9 "h".
  const std::vector<PluginListEntry> entries = ReadPluginList(
      "\xEF\xBB\xBFms0:/a.prx 1\r\n\r\n  ms0:/b.prx   0\nms0:/c.prx\nms0:/d.prx 1 extra\n"
      "ms0:/e.prx\0 1\nms0:/f.prx 2\n\0ms0:/g.prx 1\nms0:/h.prx 1\0\n"s);
  // Fields in order: line number, path, state text, whether a NUL ended the line early.
  const PluginListEntry expected[] = {
      {1, "ms0:/a.prx", "1", false}, {3, "ms0:/b.prx", "0", false}, {4, "ms0:/c.prx", "", false},
      {5, "ms0:/d.prx", "1", false}, {6, "ms0:/e.prx", "", true},   {7, "ms0:/f.prx", "2", false},
      {9, "ms0:/h.prx", "1", true},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].line, expected[i].line) << i;
    EXPECT_EQ(entries[i].path, expected[i].path) << i;
    EXPECT_EQ(entries[i].state, expected[i].state) << i;
    EXPECT_EQ(entries[i].cutAtNul, expected[i].cutAtNul) << i;
  }
  // Only state "1" enables. State "0" is a plain disabled entry, neither enabled nor ignored.
  EXPECT_TRUE(entries[0].Enabled() && !entries[0].Ignored());
  EXPECT_TRUE(!entries[1].Enabled() && !entries[1].Ignored());
  // Indices 2, 4 and 5 are c and e (no state) and f (state "2"): each is ignored.
  for (std::size_t i : {2, 4, 5}) EXPECT_TRUE(!entries[i].Enabled() && entries[i].Ignored()) << i;
}

TEST(PluginListTest, ALineCutByANulIsTheLineThatNamesItsModule) {
  using namespace std::string_literals;
  // The line names quorrant with no state: enabling gives it one before the NUL, and no second
  // line.
  std::string text = "ms0:/seplugins/quorrant.prx\0 1\n"s;
  EXPECT_EQ(EnableInPluginList(text, "ms0:/seplugins/quorrant.prx"), ListChange::kEnabled);
  // The " 1" goes in before the NUL, and the bytes after the NUL stay as they were.
  EXPECT_EQ(text, "ms0:/seplugins/quorrant.prx 1\0 1\n"s);
  const std::vector<PluginListEntry> entries = ReadPluginList(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].Enabled());
  // Text after a NUL names nothing, even what looks like a module.
  text = "x\0ms0:/seplugins/quorrant.prx 1\n"s;
  // The first line names only "x", so quorrant is added as a new line, and reading gives two
  // entries.
  EXPECT_EQ(EnableInPluginList(text, "ms0:/seplugins/quorrant.prx"), ListChange::kAdded);
  EXPECT_EQ(ReadPluginList(text).size(), 2u);
}

// Each line searched to the end of the list for a NUL made 2,000,000 blank lines a minute's work.
TEST(PluginListTest, ReadingALongListSearchesEachByteAtMostTwice) {
  using namespace std::string_literals;
  std::string cut;
  // Each repeat is 14 bytes: ten of path, the NUL, " 1" and the line end. That makes 700,000
  // bytes, so the bound below is 1,400,000.
  for (int i = 0; i < 50'000; ++i) cut += "ms0:/a.prx\0 1\n"s;
  const struct {
    const char* name;
    std::string text;
    int lines;
  } cases[] = {
      {"blank lines", std::string(200'000, '\n'), 200'000},
      {"lines cut by a NUL", cut, 50'000},
      {"one long line", std::string(1'000'000, 'x'), 1},
      {"NULs and no line end", "x" + std::string(200'000, '\0'), 1},
  };
  for (const auto& c : cases) {
    ListLines lines(c.text);
    int count = 0;
    while (lines.Next()) ++count;
    EXPECT_EQ(count, c.lines) << c.name;
    // searched() counts the bytes the splitter looked at. Twice the text size allows one pass for
    // the line end and one for a NUL.
    EXPECT_LE(lines.searched(), 2 * c.text.size()) << c.name;
  }
  const std::vector<PluginListEntry> entries = ReadPluginList(cut);
  ASSERT_EQ(entries.size(), 50'000u);
  EXPECT_EQ(entries.back().line, 50'000);
  EXPECT_TRUE(entries.back().cutAtNul);
}

TEST(NearestNameTest, SuggestsOnlyANameFewEditsAway) {
  const std::vector<std::string> names = {"--capture",    "--at",    "--animate",
                                          "--animate-at", "--stick", "--trace"};
  const struct {
    const char* typed;
    const char* nearest;
  } cases[] = {
      {"--captur", "--capture"},
      {"--catpure", "--capture"},
      {"--stik", "--stick"},
      {"--animate-a", "--animate-at"},
      {"--at", "--at"},
      {"--no-such-option", ""},
      {"--x", ""},
  };
  // An empty result means no suggestion. An exact name such as "--at" comes back as itself.
  for (const auto& c : cases) EXPECT_EQ(NearestName(c.typed, names), c.nearest) << c.typed;
}

}  // namespace
