#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "settings.h"

namespace {

Settings Parse(const std::string& text) {
  Settings settings;
  // Settings starts from its own initial values, so lines without a number show what those are,
  // for example R and L as buttons and 0 as code.
  ParseSettingsText(text.data(), text.size(), settings);
  return settings;
}

std::string Rewrite(const Settings& settings, HideState state, std::int32_t d0, std::int32_t d1,
                    std::int32_t d2, std::int32_t d3) {
  const std::int32_t digits[4] = {d0, d1, d2, d3};
  char text[kSettingsTextCapacity];
  // The returned length bounds the text; the buffer is not read past it.
  const std::size_t length = ComposeSettingsText(settings, state, digits, text, sizeof text);
  return std::string(text, length);
}

// Leading blanks and line ends are skipped, one sign is allowed, then only decimal digits count:
// "0x200" stops at the x and reads 0. Values past the int32 range clamp, so twelve nines give
// INT_MAX. A sign without a digit right after it, or no digit at all, gives false.
TEST(ParseDecimal, ReadsLikePercentDWithSaturation) {
  const struct {
    const char* text;
    bool found;
    std::int32_t value;
  } cases[] = {
      {"42", true, 42},
      {"  \t\r\n42abc", true, 42},
      {"+7", true, 7},
      {"-15 comment", true, -15},
      {"0x200", true, 0},
      {"999999999999", true, INT_MAX},
      {"2147483648", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"-99999999999999999999999", true, INT_MIN},
      {"", false, 0},
      {"-", false, 0},
      {"+ 5", false, 0},
      {"abc", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseDecimal(c.text, value), c.found) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Numbers 9 to 20 name one button each; any other number is taken as a button set itself, so 512
// is R, 21 stays 21 and -1 becomes every bit.
TEST(ButtonCodes, CodesNineToTwentyNameButtonsAndOtherNumbersAreButtonSets) {
  const struct {
    std::int32_t number;
    ButtonSet buttons;
  } cases[] = {
      {9, kButtonR},
      {10, kButtonL},
      {11, kButtonCircle},
      {12, kButtonSquare},
      {13, kButtonCross},
      {14, kButtonTriangle},
      {15, kButtonSelect},
      {16, kButtonStart},
      {17, kButtonUp},
      {18, kButtonDown},
      {19, kButtonLeft},
      {20, kButtonRight},
      {1, kButtonSelect},
      {8, kButtonStart},
      {256, kButtonL},
      {32768, kButtonSquare},
      {512, kButtonR},
      {0, 0},
      {21, 21},
      {-1, 0xFFFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(LookUpButtonCode(c.number), c.buttons) << c.number;
}

struct FileCase {
  const char* name;
  std::string text;
  ButtonSet open;
  ButtonSet confirm;
  std::int32_t code;
  std::int32_t flags[5];
  HideState state;
  std::string rewritten;  // after a hiding pass with the digits 1 2 3 4
};

TEST(SettingsText, FilesReadAndRewriteAsTheyShould) {
  const std::string longLine = "11" + std::string(128, 'x') + "\n";
  const FileCase cases[] = {
      {"default text",
       "9\n10\n7395\n1\n1\n1\n1\n1\nunhidden",
       kButtonR,
       kButtonL,
       7395,
       {1, 1, 1, 1, 1},
       HideState::Unhidden,
       "9\n10\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"Circle and Cross, two-digit code",
       "11\n13\n42\n1\n0\n1\n0\n1\nunhidden",
       kButtonCircle,
       kButtonCross,
       42,
       {1, 0, 1, 0, 1},
       HideState::Unhidden,
       "11\n13\n1234\n1\n0\n1\n0\n1\nhidden"},
      {"CR LF kept on line 1",
       "9\r\n10\n1\n1\n1\n1\n1\n1\nhidden",
       kButtonR,
       kButtonL,
       1,
       {1, 1, 1, 1, 1},
       HideState::Hidden,
       "9\r\n10\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"512 and a comment",
       "512\n9 confirm with R\n1\n1\n1\n1\n1\n1\nunhidden",
       kButtonR,
       kButtonR,
       1,
       {1, 1, 1, 1, 1},
       HideState::Unhidden,
       "512\n9 confirm with R\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"16 is Start, 17 is Up",
       "16\n17\n0\n0\n0\n0\n0\n0\nunhidden",
       kButtonStart,
       kButtonUp,
       0,
       {0, 0, 0, 0, 0},
       HideState::Unhidden,
       "16\n17\n1234\n0\n0\n0\n0\n0\nhidden"},
      {"hexadecimal reads as 0",
       "0x200\nL\n\n1\n1\n1\n1\n1\nunhidden",
       0,
       kButtonL,
       0,
       {1, 1, 1, 1, 1},
       HideState::Unhidden,
       "0x200\nL\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"five digits and negative",
       "9\n10\n12345\n-1\n1\n1\n1\n1\nunhidden",
       kButtonR,
       kButtonL,
       12345,
       {-1, 1, 1, 1, 1},
       HideState::Unhidden,
       "9\n10\n1234\n-1\n1\n1\n1\n1\nhidden"},
      {"flags: twelve nines, 2, letters, spaces",
       "9\n10\n-77\n999999999999\n2\nyes\n  1\n1\nx",
       kButtonR,
       kButtonL,
       -77,
       {INT_MAX, 2, 0, 1, 1},
       HideState::Hidden,
       "9\n10\n1234\n2147483647\n2\n0\n1\n1\nhidden"},
      {"unhidden with LF",
       "9\n10\n1\n1\n1\n1\n1\n1\nunhidden\n",
       kButtonR,
       kButtonL,
       1,
       {1, 1, 1, 1, 1},
       HideState::Unhidden,
       "9\n10\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"unhidden with CR LF",
       "9\n10\n1\n1\n1\n1\n1\n1\nunhidden\r\n",
       kButtonR,
       kButtonL,
       1,
       {1, 1, 1, 1, 1},
       HideState::Unhidden,
       "9\n10\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"other state words",
       "9\n10\n1\n1\n1\n1\n1\n1\nUnhidden",
       kButtonR,
       kButtonL,
       1,
       {1, 1, 1, 1, 1},
       HideState::Hidden,
       "9\n10\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"eight lines",
       "9\n10\n1\n1\n1\n1\n1\n1\n",
       kButtonR,
       kButtonL,
       1,
       {1, 1, 1, 1, 1},
       HideState::Hidden,
       "9\n10\n1234\n1\n1\n1\n1\n1\nhidden"},
      {"file ends inside line 1",
       "9",
       kButtonR,
       kButtonL,
       0,
       {0, 0, 0, 0, 0},
       HideState::Hidden,
       "9\n\n1234\n0\n0\n0\n0\n0\nhidden"},
      {"empty file",
       "",
       kButtonR,
       kButtonL,
       0,
       {0, 0, 0, 0, 0},
       HideState::Hidden,
       "\n\n1234\n0\n0\n0\n0\n0\nhidden"},
      {"line 1 longer than 126",
       longLine + "13\n5\n1\n1\n1\n1\n1\nunhidden",
       kButtonCircle,
       kButtonL,
       13,
       {5, 1, 1, 1, 1},
       HideState::Hidden,
       longLine + "1234\n5\n1\n1\n1\n1\nhidden"},  // the cut line goes back as it was read
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings settings = Parse(c.text);
    EXPECT_EQ(settings.openButton, c.open);
    EXPECT_EQ(settings.confirmButton, c.confirm);
    EXPECT_EQ(settings.accessCode, c.code);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(settings.categoryEnabled[i], c.flags[i]) << "flag " << i;
    EXPECT_EQ(settings.hideState, c.state);
    EXPECT_FALSE(settings.fromDefaults);
    // Every case is composed with the same state and digits, so only what was read makes the
    // rewritten texts differ.
    EXPECT_EQ(Rewrite(settings, HideState::Hidden, 1, 2, 3, 4), c.rewritten);
  }
}

TEST(SettingsText, DefaultsRewriteAsTheDefaultTextWithTheNewState) {
  Settings settings;
  ApplyDefaultSettings(settings);
  EXPECT_TRUE(settings.fromDefaults);
  // With Unhidden the composed text equals kDefaultSettingsText: 2 + 3 + 5 + 5 × 2 + 8 = 28
  // characters.
  EXPECT_EQ(Rewrite(settings, HideState::Unhidden, 7, 3, 9, 5), kDefaultSettingsText);
  EXPECT_EQ(std::string(kDefaultSettingsText).size(), 28u);
  EXPECT_EQ(Rewrite(settings, HideState::Hidden, 7, 3, 9, 5), "9\n10\n7395\n1\n1\n1\n1\n1\nhidden");
}

TEST(SettingsText, TheLongestTextFitsWhole) {
  const std::string line = std::string(125, '7') + "\n";
  Settings settings = Parse(line + line + "0\n" +
                            "-2147483648\n-2147483648\n-2147483648\n"
                            "-2147483648\n-2147483648\nunhidden");
  EXPECT_EQ(settings.categoryEnabled[kGame], INT_MIN);
  const std::string text = Rewrite(settings, HideState::Unhidden, 9, 9, 9, 9);
  EXPECT_EQ(text.size(), 126 * 2 + 5 + 5 * 12 + 8);
  EXPECT_LT(text.size(), kSettingsTextCapacity);
  EXPECT_EQ(text.substr(text.size() - 20), "-2147483648\nunhidden");
  EXPECT_TRUE(IsCompleteSettingsText(text.data(), text.size()));
}

// Only a text that ends in a whole state word after the other lines counts. A cut word, a missing
// word, a bare "hidden", or anything after the word fails.
TEST(SettingsText, OnlyATextEndingInAStateLineIsComplete) {
  const struct {
    std::string text;
    bool complete;
  } cases[] = {
      {kDefaultSettingsText, true},
      {"9\n10\n7395\n1\n1\n1\n1\n1\nhidden", true},
      {"9\n10\n7395\n1\n1\n1\n1\n1\nunhid", false},
      {"9\n10\n7395\n1\n1\n1\n1\n1\n", false},
      {"hidden", false},
      {"", false},
      {"9\n10\n7395\n1\n1\n1\n1\n1\nhidden\n1", false},
      // Lines 1 and 2 cut at the read limit are written back without line ends.
      {std::string(126, '7') + std::string(126, '8') + "0001\n1\n1\n1\n1\n1\nhidden", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCompleteSettingsText(c.text.data(), c.text.size()), c.complete) << c.text;
  }
}

}  // namespace
