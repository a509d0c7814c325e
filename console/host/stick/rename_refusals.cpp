#include "stick/rename_refusals.h"

#include "common/trace.h"

namespace host {

void RenameRefusals::Note(const char* oldPath, const char* newPath, int error) {
  if (count_++ == 0) {
    // Quoted as the trace quotes them: a long path cut, with its length said.
    first_ = TraceArgument(oldPath).Formatted() + " to " + TraceArgument(newPath).Formatted() +
             ": " + FormatResult(error);
  }
}

std::string RenameRefusals::Sentence() const {
  if (count_ == 0) return {};
  return "the stick refused " + std::to_string(count_) +
         " rename(s) for a reason other than a missing name; the first: " + first_;
}

}  // namespace host
