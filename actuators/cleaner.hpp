#pragma once

#include <cstdint>
#include <memory>

#include "platform/report_sink.hpp"

namespace dustwick {

// Cleaning phases, as left in Cleaner::cleanPhase by the last command.
inline constexpr std::int32_t kNotCleaning = 0;
inline constexpr std::int32_t kCleaningLevel1 = 1;
inline constexpr std::int32_t kCleaningLevel2 = 2;

// The cleaning unit. Commands never block; each stores its phase and reports itself.
class Cleaner {
 public:
  explicit Cleaner(std::shared_ptr<ReportSink> sink = standardOutput()) : sink_{std::move(sink)} {}

  void startCleaning();
  void stopCleaning();
  void powerUp();

  std::int32_t cleanPhase = kNotCleaning;

 private:
  void command(std::int32_t phase, const char* report);

  std::shared_ptr<ReportSink> sink_;
};

}  // namespace dustwick
