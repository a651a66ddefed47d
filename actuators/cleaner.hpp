#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/report_sink.hpp"

namespace dustwick {

// Cleaning phases, as left in Cleaner::cleanPhase by the last command.
inline constexpr std::int32_t kNotCleaning = 0;
inline constexpr std::int32_t kCleaningLevel1 = 1;
inline constexpr std::int32_t kCleaningLevel2 = 2;

// The cleaning unit. Commands never block; each stores its phase and reports itself.
class Cleaner {
 public:
  // The line each command reports, exactly as the console shows it.
  static constexpr std::string_view kLevel1Line = "[Cleaner]청소 LV-1";
  static constexpr std::string_view kLevel2Line = "[Cleaner]청소 LV-2";
  static constexpr std::string_view kOffLine = "[Cleaner]청소 종료";

  explicit Cleaner(std::shared_ptr<ReportSink> sink = standardOutput()) : sink_{std::move(sink)} {}

  void startCleaning();
  void stopCleaning();
  void powerUp();

  std::int32_t cleanPhase = kNotCleaning;

 private:
  void command(std::int32_t phase, std::string_view report);

  std::shared_ptr<ReportSink> sink_;
};

}  // namespace dustwick
