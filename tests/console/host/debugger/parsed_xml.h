// A document parsed with expat, as gdb parses it: its elements in order, each with its
// attributes, its text and the element it sits in. Nothing when the XML is not well formed.
#pragma once

#include <expat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace debugger_test {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  int parent = -1;  // index in the list, -1 for the root
};

inline std::optional<std::vector<XmlElement>> ParseXml(const std::string& document) {
  struct State {
    std::vector<XmlElement> elements;
    std::vector<int> open;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        XmlElement element{name, {}, {}, s.open.empty() ? -1 : s.open.back()};
        for (int i = 0; attributes[i]; i += 2)
          element.attributes[attributes[i]] = attributes[i + 1];
        s.open.push_back(static_cast<int>(s.elements.size()));
        s.elements.push_back(std::move(element));
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<State*>(data);
    if (!s.open.empty())
      s.elements[static_cast<std::size_t>(s.open.back())].text.append(text, length);
  });
  const bool ok =
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!ok) return std::nullopt;
  return state.elements;
}

}  // namespace debugger_test
