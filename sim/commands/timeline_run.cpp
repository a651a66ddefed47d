/*
 * Runs the controller against the scripted sensor events of a timeline file instead of a room: the
 * events drive a TimelineWorld, optional fault injection becomes a sensor filter, and the trace,
 * summary, faults line and speed all go to `out`.
 */
#include "sim/commands/timeline_run.hpp"

#include <optional>

#include "platform/clock.hpp"
#include "sim/base/utf8.hpp"
#include "sim/commands/interrupts.hpp"
#include "sim/maps/timeline.hpp"
#include "sim/output/report.hpp"
#include "sim/run/simulation.hpp"
#include "sim/world/faults.hpp"
#include "sim/world/timeline_world.hpp"

namespace dustwick::sim {

int runTimeline(const Settings& s, std::ostream& out, std::ostream& err) {
  const auto events = loadTimeline(s.timelinePath);
  TimelineWorld world{events};
  std::optional<FaultInjector> faults;
  SensorFilter filter;
  if (!s.faults.empty()) {
    faults.emplace(s.faults, s.seed);
    // The lambda captures `faults` by reference, so the optional must stay alive until `simulate`
    // returns.
    filter = [&](double t, SensorReadings& r) { faults->apply(t, r); };
  }
  std::optional<ProgramRun> program;
  if (s.controller) program = ProgramRun{.program = *s.controller, .seed = s.seed};
  const auto clock = steadyClock();
  const auto before = clock->now();
  const auto result = simulate(world,
                               {.duration = s.duration,
                                .trace = s.trace ? &out : nullptr,
                                .explain = s.explain,
                                .stopRequested = interrupted,
                                .program = program},
                               filter);
  // Only the simulation is timed; loading the timeline is left out.
  const auto wall = clock->now() - before;
  out << timelineSummary(validUtf8(s.timelinePath), events.size(), result);
  out << faultsSummaryLine(s.faults, s.seed);
  reportSpeed(out, err, result.endTime, wall);
  // An interrupted run still prints its summary and speed before returning the interrupted status.
  return result.interruptedAt ? interruptedStatus() : 0;
}

}  // namespace dustwick::sim
