#include "output/trace_output.h"

#include <cerrno>
#include <cstring>

#include "command/quoted_text.h"
#include "output/output_file.h"

std::variant<std::unique_ptr<TraceOutput>, std::string> TraceOutput::Open(const std::string& path,
                                                                          std::ostream& err) {
  if (path == "-") return std::unique_ptr<TraceOutput>(new TraceOutput(path, nullptr, err));
  auto opened = OpenOutputFile(path);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    return path + ": cannot write the trace: " + *reason;
  }
  return std::unique_ptr<TraceOutput>(new TraceOutput(path, std::get<std::FILE*>(opened), err));
}

TraceOutput::~TraceOutput() {
  if (file_ != nullptr) std::fclose(file_);
}

void TraceOutput::Write(const std::string& raw) {
  // Names and arguments come from the modules and the stick: a line feed in them would forge a
  // line, an escape sequence drive the terminal. Each line is escaped; its own line feed ends it.
  const std::string line = Escaped(raw);
  if (toErr_) {
    err_ << line << "\n";
    return;
  }
  if (error_ == 0 && file_ != nullptr &&
      (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
       std::fputc('\n', file_) == EOF)) {
    error_ = errno;
  }
}

std::string TraceOutput::Problem() const {
  if (toErr_) return err_ ? "" : "standard error: cannot write the trace";
  if (error_ == 0) return {};
  return path_ + ": cannot write the trace: " + std::strerror(error_);
}

std::string TraceOutput::Finish() {
  if (toErr_) {
    err_.flush();
    return Problem();
  }
  if (file_ != nullptr && std::fclose(file_) != 0 && error_ == 0) error_ = errno;
  file_ = nullptr;
  return Problem();
}
