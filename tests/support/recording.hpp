#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/report_sink.hpp"

namespace dustwick::testing {

// Collects report lines in memory, in the order they were written.
class RecordingSink final : public ReportSink {
 public:
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The report texts, spelled once for every test.
inline const std::string kCleanLv1 = "[Cleaner]청소 LV-1";
inline const std::string kCleanLv2 = "[Cleaner]청소 LV-2";
inline const std::string kCleanOff = "[Cleaner]청소 종료";
inline const std::string kForward = "[Motors]전진";
inline const std::string kStop = "[Motors]정지";
inline const std::string kLeft = "[Motors]좌회전";
inline const std::string kRight = "[Motors]우회전";
inline const std::string kBack = "[Motors]3초간 후진";
inline const std::string kSystemStart = "[Controller]시스템 시작";
inline const std::string kSystemEnd = "[Controller]시스템 종료";
inline const std::string kNoEscape = "[Controller]에러: 최종 탈출 불가";

}  // namespace dustwick::testing
