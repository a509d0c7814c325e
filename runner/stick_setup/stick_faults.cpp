/*
 * Parses one fault text into a StickFault and applies it to a host::Stick. ParseStickFault first
 * checks the two bare words, then the power-cut and fail forms with their counts. Anything else
 * gets an error message naming the accepted forms. ApplyStickFault maps each kind onto one Stick
 * call.
 */
#include "stick_setup/stick_faults.h"

#include <algorithm>
#include <charconv>

#include "command/quoted_text.h"

namespace {

// These are the only services fail= accepts, matched exactly with case included.
constexpr std::string_view kStickServices[] = {"sceIoOpen",  "sceIoRead",  "sceIoWrite",
                                               "sceIoClose", "sceIoLseek", "sceIoRemove",
                                               "sceIoRename"};

// Only a text made wholly of decimal digits worth 1 or more passes. "3" passes; "0", "3x", "-1",
// "" and values past int's range fail.
bool ParseCount(std::string_view text, int& count) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && stop == text.data() + text.size() && count >= 1;
}

}  // namespace

std::variant<StickFault, std::string> ParseStickFault(std::string_view text) {
  // kind starts as kMissing and count as 0; each branch below sets kind before it returns.
  StickFault fault;
  if (text == "write-protected") {
    fault.kind = StickFault::Kind::kWriteProtected;
    return fault;
  }
  if (text == "missing") {
    fault.kind = StickFault::Kind::kMissing;
    return fault;
  }
  constexpr std::string_view kPowerCut = "power-cut-after=";
  if (text.starts_with(kPowerCut)) {
    fault.kind = StickFault::Kind::kPowerCutAfter;
    if (!ParseCount(text.substr(kPowerCut.size()), fault.count)) {
      return "power-cut-after= takes a whole number of changes from 1, not " +
             Quoted(text.substr(kPowerCut.size()));
    }
    return fault;
  }
  constexpr std::string_view kFail = "fail=";
  if (text.starts_with(kFail)) {
    fault.kind = StickFault::Kind::kFail;
    const std::string_view call = text.substr(kFail.size());
    // Without '@', at is npos and the whole text is the service, so "fail=sceIoRead" keeps count
    // 0, which means every call.
    const auto at = call.find('@');
    fault.service = std::string(call.substr(0, at));
    if (std::find(std::begin(kStickServices), std::end(kStickServices), fault.service) ==
        std::end(kStickServices)) {
      return "fail= takes a stick service (sceIoOpen, sceIoRead, sceIoWrite, sceIoClose, "
             "sceIoLseek, sceIoRemove, sceIoRename), not " +
             Quoted(fault.service);
    }
    // "fail=sceIoRead@2" sets count 2; "fail=sceIoRead@" fails, because an empty count does not
    // parse.
    if (at != std::string_view::npos && !ParseCount(call.substr(at + 1), fault.count)) {
      return "fail=" + fault.service + "@K takes the number of the failing call from 1, not " +
             Quoted(call.substr(at + 1));
    }
    return fault;
  }
  // Reached by every text that matches no form above.
  return Quoted(text) +
         " is no stick fault (power-cut-after=N, fail=SERVICE@K, write-protected, missing)";
}

void ApplyStickFault(host::Stick& stick, const StickFault& fault) {
  switch (fault.kind) {
    case StickFault::Kind::kPowerCutAfter:
      stick.CutPowerAfter(fault.count);
      break;
    case StickFault::Kind::kFail:
      stick.FailCall(fault.service, fault.count);
      break;
    case StickFault::Kind::kWriteProtected:
      stick.SetWriteProtected(true);
      break;
    case StickFault::Kind::kMissing:
      stick.SetMissing(true);
      break;
  }
}
