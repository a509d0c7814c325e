// Where the trace's lines go: a file, or standard error for "-". A line that cannot be written
// is a failure the run ends with, never a silent loss.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <variant>

class TraceOutput {
 public:
  // Opens `path` from its start; "-" writes to `err`. Returns why it cannot, naming the path.
  static std::variant<std::unique_ptr<TraceOutput>, std::string> Open(const std::string& path,
                                                                      std::ostream& err);
  ~TraceOutput();
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;

  // Writes `line` with its control and non-ASCII bytes escaped, and a line feed.
  void Write(const std::string& line);
  // Why a line was lost so far, or empty.
  std::string Problem() const;
  // Writes out what waits; why a line was lost, or empty.
  std::string Finish();

 private:
  TraceOutput(std::string path, std::FILE* file, std::ostream& err)
      : path_(std::move(path)), file_(file), err_(err), toErr_(file == nullptr) {}

  std::string path_;
  std::FILE* file_;  // none for standard error, or once finished
  std::ostream& err_;
  bool toErr_;
  int error_ = 0;  // the errno of the first failed write
};
