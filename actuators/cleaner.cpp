#include "actuators/cleaner.hpp"

namespace dustwick {

void Cleaner::startCleaning() {
  command(kCleaningLevel1, "[Cleaner]청소 LV-1");
}
void Cleaner::stopCleaning() {
  command(kNotCleaning, "[Cleaner]청소 종료");
}
void Cleaner::powerUp() {
  command(kCleaningLevel2, "[Cleaner]청소 LV-2");
}

void Cleaner::command(std::int32_t phase, const char* report) {
  cleanPhase = phase;
  sink_->writeLine(report);
}

}  // namespace dustwick
