/*
 * Turns the signal that interruptSignal holds into what a command needs: whether to stop, the
 * status to exit with, and the wall-time line on err.
 */
#include "sim/commands/interrupts.hpp"

#include <csignal>
#include <sstream>

#include "sim/base/interrupt.hpp"

namespace dustwick::sim {

bool interrupted() {
  return interruptSignal() != 0;
}

int interruptedStatus() {
  // With no signal recorded, the status is that of SIGINT: 130 where SIGINT is 2, and 143 for
  // SIGTERM (15).
  return 128 + (interruptSignal() != 0 ? interruptSignal() : SIGINT);
}

void reportSpeed(std::ostream& report, std::ostream& err, double simulated, Clock::duration wall) {
  report.flush();
  const double seconds = std::chrono::duration<double>(wall).count();
  std::ostringstream text;
  text.precision(3);
  text << std::fixed << "wall time      " << seconds << " s";
  // A wall time of zero gives no speed, which avoids dividing by zero.
  if (seconds > 0) {
    text.precision(0);
    text << ", " << simulated / seconds << " x real time";
  }
  err << text.str() << '\n';
}

int refuseToWrite(std::ostream& report, std::ostream& err, double simulated, Clock::duration wall) {
  reportSpeed(report, err, simulated, wall);
  err << "dustwick-sim: interrupted before the output files were written\n";
  return interruptedStatus();
}

}  // namespace dustwick::sim
