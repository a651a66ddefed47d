#pragma once

#include <ostream>

#include "platform/clock.hpp"

namespace dustwick::sim {

// Whether an interrupt (SIGINT, SIGTERM) has come since the command began.
bool interrupted();

// 128 plus the signal, as a shell reports a process its signal ended.
int interruptedStatus();

// "wall time 0.012 s, 150000 x real time" on `err`, after flushing `report`. Wall time and speed
// vary from run to run, so they go to the error stream and the summary stays byte-identical for
// the same input.
void reportSpeed(std::ostream& report, std::ostream& err, double simulated, Clock::duration wall);

// A signal that came after the room stopped, while the outputs were being prepared: the run is
// reported, but no file is written, as for any interrupted run. Returns the status to exit with.
int refuseToWrite(std::ostream& report, std::ostream& err, double simulated, Clock::duration wall);

}  // namespace dustwick::sim
