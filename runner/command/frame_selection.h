// Lists of frames such as "0,60,100-120", kept as ranges: a list names up to every frame there is
// without costing memory per frame.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

class FrameSelection {
 public:
  struct Range {
    int first;
    int last;  // included
  };

  // Adds frames first to last (first <= last), merging with the ranges it touches.
  void Add(int first, int last);
  bool Contains(int frame) const;
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  std::vector<Range> ranges_;  // sorted, apart from one another
};

std::variant<FrameSelection, std::string> ParseFrameSelection(std::string_view text);
