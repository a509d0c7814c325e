#include "stick/rename_refusals.h"

#include <algorithm>
#include <cstring>

#include "common/trace.h"

namespace host {

namespace {

// Bytes of a path a sentence quotes at most: the line stays readable whatever a module passed.
constexpr std::size_t kQuotedPathLimit = 300;

std::string QuotedPath(const char* path) {
  if (path == nullptr) return TraceArgument(path).Formatted();
  const std::size_t length = ::strnlen(path, kQuotedPathLimit + 1);
  const std::string kept(path, std::min(length, kQuotedPathLimit));
  return TraceArgument(kept.c_str()).Formatted() + (length > kQuotedPathLimit ? "..." : "");
}

}  // namespace

void RenameRefusals::Note(const char* oldPath, const char* newPath, int error) {
  if (count_++ == 0) {
    first_ = QuotedPath(oldPath) + " to " + QuotedPath(newPath) + ": " + FormatResult(error);
  }
}

std::string RenameRefusals::Sentence() const {
  if (count_ == 0) return {};
  return "the stick refused " + std::to_string(count_) +
         " rename(s) for a reason other than a missing name; the first: " + first_;
}

}  // namespace host
