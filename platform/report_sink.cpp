#include "platform/report_sink.hpp"

#include <cstdio>

namespace dustwick {

void StdoutSink::writeLine(std::string_view line) {
  // The bytes go out as they are (UTF-8), with no locale conversion on the way.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::shared_ptr<ReportSink> standardOutput() {
  static const auto sink = std::make_shared<StdoutSink>();
  return sink;
}

}  // namespace dustwick
