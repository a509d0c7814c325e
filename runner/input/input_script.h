// Input scripts: which buttons are held from which frame on.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/ctrl.h"

class InputScript {
 public:
  struct Change {
    int frame;
    ButtonSet buttons;
  };

  explicit InputScript(std::vector<Change> changes = {}) : changes_(std::move(changes)) {}

  // The buttons held in `frame`: those of the last change at or before it, none before the first.
  ButtonSet ButtonsAt(int frame) const;
  // The frame of the last change, or -1 for an empty script.
  int LastFrame() const { return changes_.empty() ? -1 : changes_.back().frame; }

 private:
  std::vector<Change> changes_;
};

// The buttons as a script writes them: names joined with +, or - for none.
std::string ButtonNames(ButtonSet buttons);

// Parses a script; an error names `source` and the line: "demo.txt:3: ...".
std::variant<InputScript, std::string> ParseInputScript(std::string_view text,
                                                        const std::string& source);
