#pragma once

#include <array>
#include <string_view>

namespace dustwick::sim {

// Every line the controller, its motors and its cleaner report, with what it means in English,
// for readers who do not read Korean. The controller is finished, so the set is fixed; the trace
// (--explain) and the replay page both read this one table.
struct ReportLineMeaning {
  std::string_view line;     // exactly as the controller writes it
  std::string_view meaning;  // English
};

inline constexpr std::array<ReportLineMeaning, 11> kReportLineMeanings{{
    {"[Controller]시스템 시작", "system start"},
    {"[Controller]시스템 종료", "system shutdown"},
    {"[Controller]에러: 최종 탈출 불가", "error: no way out (back-off limit reached)"},
    {"[Motors]전진", "forward"},
    {"[Motors]정지", "stop"},
    {"[Motors]좌회전", "turn left"},
    {"[Motors]우회전", "turn right"},
    {"[Motors]3초간 후진", "back off for 3 seconds"},
    {"[Cleaner]청소 LV-1", "cleaning at level 1"},
    {"[Cleaner]청소 LV-2", "cleaning at level 2 (dust seen)"},
    {"[Cleaner]청소 종료", "cleaning off"},
}};

// The lines the simulator counts.
inline constexpr std::string_view kTurnLeftLine = "[Motors]좌회전";
inline constexpr std::string_view kTurnRightLine = "[Motors]우회전";
inline constexpr std::string_view kBackOffLine = "[Motors]3초간 후진";
inline constexpr std::string_view kGiveUpLine = "[Controller]에러: 최종 탈출 불가";

// The English meaning of a report line, or an empty view for a line the table does not know.
constexpr std::string_view reportLineMeaning(std::string_view line) {
  for (const auto& entry : kReportLineMeanings) {
    if (entry.line == line) return entry.meaning;
  }
  return {};
}

}  // namespace dustwick::sim
