#pragma once

#include <memory>
#include <string_view>

namespace dustwick {

// Where device report lines go. A line is handed over without its line end; the sink ends it and
// makes it visible before returning, because a manoeuvre may block right after the report.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void writeLine(std::string_view line) = 0;
};

// Standard output, one flush per line: the robot's console.
class StdoutSink final : public ReportSink {
 public:
  void writeLine(std::string_view line) override;
};

// The process-wide standard output sink, the default for every component that reports.
std::shared_ptr<ReportSink> standardOutput();

}  // namespace dustwick
