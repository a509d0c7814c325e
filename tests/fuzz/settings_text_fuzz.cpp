// Settings text: whatever a file holds, what the plug-in writes back reads back to the same
// settings, and numbers parse like a saturating reference.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings.h"

namespace {

// strtoll saturates at 64 bits; clamping that to 32 bits saturates as the plug-in must.
bool ReferenceDecimal(const char* text, std::int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text) return false;
  value = static_cast<std::int32_t>(parsed < INT_MIN   ? INT_MIN
                                    : parsed > INT_MAX ? INT_MAX
                                                       : parsed);
  return true;
}

void CheckDecimal(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::int32_t ours = 12345;
  std::int32_t reference = 12345;
  const bool parsed = ParseDecimal(text.c_str(), ours);
  // The reference also takes "0x" prefixes and other forms only through its base-10 rules, which
  // are the plug-in's: sign, digits, leading white space.
  if (parsed != ReferenceDecimal(text.c_str(), reference) || (parsed && ours != reference)) {
    std::abort();
  }
}

bool SameSettings(const Settings& a, const Settings& b) {
  return a.openButton == b.openButton && a.confirmButton == b.confirmButton &&
         a.accessCode == b.accessCode && a.hideState == b.hideState &&
         std::memcmp(a.categoryEnabled, b.categoryEnabled, sizeof a.categoryEnabled) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckDecimal(data, size);
  const std::size_t taken = size < kSettingsReadCapacity ? size : kSettingsReadCapacity;
  Settings read;
  ParseSettingsText(reinterpret_cast<const char*>(data), taken, read);

  // Written with the code the settings hold, as a correct code rewrites it, in either state.
  const std::int32_t code = read.accessCode < 0 || read.accessCode > 9999 ? 1234 : read.accessCode;
  const std::int32_t digits[4] = {code / 1000, code / 100 % 10, code / 10 % 10, code % 10};
  for (HideState state : {HideState::Hidden, HideState::Unhidden}) {
    char text[kSettingsTextCapacity];
    const std::size_t length = ComposeSettingsText(read, state, digits, text, sizeof text);
    if (length + 1 >= sizeof text || !IsCompleteSettingsText(text, length)) std::abort();
    Settings again;
    ParseSettingsText(text, length, again);
    Settings expected = read;
    expected.accessCode = code;
    expected.hideState = state;
    if (!SameSettings(again, expected)) std::abort();
  }
  return 0;
}
