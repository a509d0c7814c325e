/*
 * Escapes machine text for an XML attribute. XmlEscape walks the bytes: markup characters and tab,
 * newline and return become references. A well-formed UTF-8 sequence of an allowed character is
 * copied whole. Any other byte is replaced on its own, so one bad sequence may yield several
 * replacements.
 */
#include "debugger/xml_text.h"

#include <cstdint>

namespace host::debugger {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence of an XML character at text[at], or 0.
std::size_t XmlCharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length;
  std::uint32_t code;
  // ASCII below 0x20 is a control byte XML cannot hold. Tab, newline and return never reach here,
  // since XmlEscape handles them first.
  if (lead < 0x80) return lead >= 0x20 ? 1 : 0;
  // Lead bytes 0xC0 and 0xC1 are excluded: they could only start an overlong two-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected, so its lead byte alone is replaced.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  // Two-byte overlong forms were already ruled out by the lead range. For three bytes, E0 80 80
  // decodes to 0 and is rejected here.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // A lead of F4 can still decode above 0x10FFFF, e.g. F4 90 80 80; such values are rejected here.
  const bool notCharacter = code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF;
  return overlong || surrogate || notCharacter ? 0 : length;
}

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    switch (c) {
      case '&':
        escaped += "&amp;";
        ++at;
        continue;
      case '<':
        escaped += "&lt;";
        ++at;
        continue;
      case '>':
        escaped += "&gt;";
        ++at;
        continue;
      case '"':
        escaped += "&quot;";
        ++at;
        continue;
      case '\'':
        escaped += "&apos;";
        ++at;
        continue;
      case '\t':
        escaped += "&#9;";
        ++at;
        continue;
      case '\n':
        escaped += "&#10;";
        ++at;
        continue;
      case '\r':
        escaped += "&#13;";
        ++at;
        continue;
      default:
        break;
    }
    const std::size_t length = XmlCharacterLength(text, at);
    if (length == 0) {
      escaped += kReplacement;
      // Only one byte is skipped, so the following bytes are tried again as starts of characters.
      ++at;
    } else {
      escaped.append(text, at, length);
      at += length;
    }
  }
  return escaped;
}

}  // namespace host::debugger
