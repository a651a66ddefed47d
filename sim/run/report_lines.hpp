#pragma once

#include <array>
#include <string_view>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "control/controller.hpp"

namespace dustwick::sim {

// Every line the controller, its motors and its cleaner report, with what it means in English,
// for readers who do not read Korean. The lines themselves are the devices' own constants, so the
// table cannot spell one differently from what the console shows; the trace (--explain) and the
// replay page both read this one table.
struct ReportLineMeaning {
  std::string_view line;     // exactly as the controller writes it
  std::string_view meaning;  // English
};

inline constexpr std::array<ReportLineMeaning, 11> kReportLineMeanings{{
    {Controller::kStartLine, "system start"},
    {Controller::kShutdownLine, "system shutdown"},
    {Controller::kGiveUpLine, "error: no way out (back-off limit reached)"},
    {Motors::kForwardLine, "forward"},
    {Motors::kStopLine, "stop"},
    {Motors::kTurnLeftLine, "turn left"},
    {Motors::kTurnRightLine, "turn right"},
    {Motors::kBackOffLine, "back off for 3 seconds"},
    {Cleaner::kLevel1Line, "cleaning at level 1"},
    {Cleaner::kLevel2Line, "cleaning at level 2 (dust seen)"},
    {Cleaner::kOffLine, "cleaning off"},
}};

// The English meaning of a report line, or an empty view for a line the table does not know.
constexpr std::string_view reportLineMeaning(std::string_view line) {
  for (const auto& entry : kReportLineMeanings) {
    if (entry.line == line) return entry.meaning;
  }
  return {};
}

}  // namespace dustwick::sim
