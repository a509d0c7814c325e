#include <cstdio>
#include <cstring>

#include "settings.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One line as a read of at most 126 characters takes it: up to and including the next line
// feed. The rest of a longer line is left for the next read.
std::size_t ReadLine(const char* data, std::size_t size, std::size_t at,
                     char (&line)[kLineTextSize]) {
  std::size_t length = 0;
  while (at < size && length < kLineTextSize - 1) {
    const char c = data[at++];
    line[length++] = c;
    if (c == '\n') break;
  }
  line[length] = '\0';
  return at;
}

// The line end a line read without one needs when written back: one only when the file ended
// inside the line. A line cut at the read limit is written back as read, its remainder having been
// read as the next line, so the file reads the same way again.
const char* LineEndFor(const char* text) {
  const std::size_t length = std::strlen(text);
  const bool endedInLine = length > 0 && text[length - 1] == '\n';
  const bool cutAtLimit = length == kLineTextSize - 1;
  return endedInLine || cutAtLimit ? "" : "\n";
}

}  // namespace

ButtonSet LookUpButtonCode(std::int32_t number) {
  for (const ButtonCodeEntry& entry : ButtonCodeTable) {
    if (entry.code == number) return entry.buttons;
  }
  return static_cast<ButtonSet>(number);
}

bool ParseDecimal(const char* text, std::int32_t& value) {
  while (IsSpace(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return false;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > limit) magnitude = limit;
  }
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

void ParseSettingsText(const char* data, std::size_t size, Settings& settings) {
  char lines[9][kLineTextSize];
  std::size_t at = 0;
  for (auto& line : lines) at = ReadLine(data, size, at, line);

  std::int32_t openNumber = static_cast<std::int32_t>(settings.openButton);
  std::int32_t confirmNumber = static_cast<std::int32_t>(settings.confirmButton);
  ParseDecimal(lines[0], openNumber);
  ParseDecimal(lines[1], confirmNumber);
  ParseDecimal(lines[2], settings.accessCode);
  for (int category = 0; category < kCategoryCount; ++category) {
    ParseDecimal(lines[3 + category], settings.categoryEnabled[category]);
  }
  std::memcpy(settings.openButtonText, lines[0], sizeof lines[0]);
  std::memcpy(settings.confirmButtonText, lines[1], sizeof lines[1]);
  // A number is looked up only when its line held one; otherwise the default button stays.
  settings.openButton = LookUpButtonCode(openNumber);
  settings.confirmButton = LookUpButtonCode(confirmNumber);
  // Editors end the last line with a line feed; that still means unhidden.
  const bool unhidden = std::strcmp(lines[8], "unhidden") == 0 ||
                        std::strcmp(lines[8], "unhidden\n") == 0 ||
                        std::strcmp(lines[8], "unhidden\r\n") == 0;
  settings.hideState = unhidden ? HideState::Unhidden : HideState::Hidden;
}

void ApplyDefaultSettings(Settings& settings) {
  settings.openButton = kButtonR;
  settings.confirmButton = kButtonL;
  std::strcpy(settings.openButtonText, "9");
  std::strcpy(settings.confirmButtonText, "10");
  settings.fromDefaults = true;
  settings.accessCode = 7395;
  for (std::int32_t& flag : settings.categoryEnabled) flag = 1;
  settings.hideState = HideState::Unhidden;
}

std::size_t ComposeSettingsText(const Settings& settings, HideState newState,
                                const std::int32_t digits[4], char* text, std::size_t capacity) {
  // Every line but the last ends in a line end, also when the file ended inside line 1 or 2.
  const int length = std::snprintf(
      text, capacity, "%s%s%s%s%d%d%d%d\n%d\n%d\n%d\n%d\n%d\n%s", settings.openButtonText,
      LineEndFor(settings.openButtonText), settings.confirmButtonText,
      LineEndFor(settings.confirmButtonText), digits[0], digits[1], digits[2], digits[3],
      settings.categoryEnabled[kPhoto], settings.categoryEnabled[kMusic],
      settings.categoryEnabled[kVideo], settings.categoryEnabled[kIso],
      settings.categoryEnabled[kGame], newState == HideState::Hidden ? "hidden" : "unhidden");
  if (length < 0) return 0;
  return static_cast<std::size_t>(length) < capacity ? static_cast<std::size_t>(length)
                                                     : capacity - 1;
}

bool IsCompleteSettingsText(const char* data, std::size_t size) {
  // Read as a start reads it: the state word must be the ninth line, and the last thing.
  char lines[9][kLineTextSize];
  std::size_t at = 0;
  for (auto& line : lines) at = ReadLine(data, size, at, line);
  return at == size &&
         (std::strcmp(lines[8], "hidden") == 0 || std::strcmp(lines[8], "unhidden") == 0);
}
