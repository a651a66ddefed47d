#pragma once

#include <functional>
#include <istream>
#include <memory>

#include "platform/clock.hpp"
#include "platform/report_sink.hpp"
#include "sensing/simulation_data.hpp"

namespace dustwick {

// What the program runs against. The defaults are the real console and clock.
struct ProgramSeams {
  std::shared_ptr<Clock> clock = steadyClock();
  std::shared_ptr<ReportSink> sink = standardOutput();
  // Sets detection flags after the data block is made and before the loop starts. The delivered
  // program leaves every flag clear; tests use this to give the loop a way to end.
  std::function<void(SimulationData&)> presetSensors;
};

// The program: builds the robot's object graph, runs the control loop, and once the loop has
// stopped waits for one character from `input` (none at end of input). Returns the exit status.
int runProgram(std::istream& input, const ProgramSeams& seams = {});

}  // namespace dustwick
