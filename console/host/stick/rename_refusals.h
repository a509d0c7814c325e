// The renames a stick refused for a reason other than a missing name: a plug-in that ignores its
// renames' results never says so, and the end of a run should.
#pragma once

#include <string>

namespace host {

class RenameRefusals {
 public:
  void Note(const char* oldPath, const char* newPath, int error);
  // "the stick refused N rename(s) ...; the first: ..." or empty when it refused none.
  std::string Sentence() const;

 private:
  int count_ = 0;
  std::string first_;
};

}  // namespace host
