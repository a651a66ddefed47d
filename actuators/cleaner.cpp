#include "actuators/cleaner.hpp"

namespace dustwick {

void Cleaner::startCleaning() {
  command(kCleaningLevel1, kLevel1Line);
}
void Cleaner::stopCleaning() {
  command(kNotCleaning, kOffLine);
}
void Cleaner::powerUp() {
  command(kCleaningLevel2, kLevel2Line);
}

void Cleaner::command(std::int32_t phase, std::string_view report) {
  cleanPhase = phase;
  sink_->writeLine(report);
}

}  // namespace dustwick
