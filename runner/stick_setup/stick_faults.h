// Faults a plug-in author can put on the stick from the command line, to see what a plug-in does
// on a bad stick: "power-cut-after=N", "fail=SERVICE@K" (or every call without @K),
// "write-protected", "missing".
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "stick/stick.h"

struct StickFault {
  enum class Kind { kPowerCutAfter, kFail, kWriteProtected, kMissing };
  Kind kind = Kind::kMissing;
  int count = 0;        // changes before the power cut, or the failing call (0: every call)
  std::string service;  // the failing service
};

std::variant<StickFault, std::string> ParseStickFault(std::string_view text);
void ApplyStickFault(host::Stick& stick, const StickFault& fault);
