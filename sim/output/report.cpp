/*
 * Builds the text summaries a run prints, each line a label padded to 15 columns followed by its
 * value. Figures are rounded as printf rounds them, so the summary, the replay page's poses and
 * the dust percentage show the same numbers. roomSummary() strings together the map, outcome,
 * pose, coverage, dust, distance and manoeuvre lines and the milestone times, then appends
 * cleaningSummary() and the per-room figures. timelineSummary() is the shorter form for a
 * timeline, and roomPicture() draws the world as characters with the robot's heading arrow.
 */
#include "sim/output/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/maps/map_frame.hpp"
#include "sim/output/area_report.hpp"
#include "sim/results/run_figures.hpp"
#include "sim/run/cleaning_figures.hpp"

namespace dustwick::sim {

namespace {

// Pads the label with spaces to 15 columns so the values line up; a label over 31 characters is
// cut to fit the buffer.
std::string line(const char* label, const std::string& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%-15s", label);
  return text + value + "\n";
}

// `value` rounded to `decimals` decimals as printf rounds it (the nearest of the exact binary
// value), as a whole number of the last decimal's units.
std::int64_t roundedScaled(double value, int decimals) {
  // Rounds through the printed text and then drops the point: 12.3456 with 2 decimals prints
  // "12.35" and becomes 1235.
  std::string text = fixedText(value, decimals);
  std::erase(text, '.');
  return std::strtoll(text.c_str(), nullptr, 10);
}

// Shared by the room and timeline summaries: the total of turns with its left/right split, then
// back-offs and cycles.
std::string manoeuvres(const SimulationResult& r) {
  return line("turns", std::to_string(r.turnsLeft + r.turnsRight) + " (left " +
                           std::to_string(r.turnsLeft) + ", right " + std::to_string(r.turnsRight) +
                           ")") +
         line("back-offs", std::to_string(r.backOffs)) + line("cycles", std::to_string(r.cycles));
}

}  // namespace

// The first case that holds wins: stuck, then interrupted, then ended by the controller, otherwise
// time up. Stuck with one back-off reads "stuck after 1 back-off, at " and then the clock.
std::string outcomeText(const SimulationResult& r) {
  // The built-in controller gives up after exactly ten back-offs; a program may after any number.
  const std::string what = r.stuck ? "stuck after " + std::to_string(r.backOffs) +
                                         (r.backOffs == 1 ? " back-off, at " : " back-offs, at ")
                           : r.interruptedAt       ? "interrupted at "
                           : r.endedByController() ? "ended by the controller at "
                                                   : "time up at ";
  return what + formatClock(r.endTime);
}

std::string outcomeText(const RoomRun& run) {
  // An interrupted run did not end: it was cut short wherever it stood.
  const double since = run.result.interruptedAt ? -1 : run.world.counters().stalledSince;
  return outcomeText(run.result) + (since >= 0 ? ", wedged since " + formatClock(since) : "");
}

std::string roomSummary(const RoomRun& run) {
  const RoomWorld& w = run.world;
  const RoomMap& map = w.map();
  const SimulationResult& r = run.result;
  std::string text;
  text +=
      line("map", map.source + " (" + map.name + ", " + std::to_string(map.columns) + " x " +
                      std::to_string(map.rows) + " cells of " + fixedText(map.cellSize, 3) + " m)");
  text += line("outcome", outcomeText(run));
  // Positions are printed in the frame of the map's file.
  text += line("end pose", poseText(printedPose(map, w.pose())));
  text += line("coverage", fixedText(100 * w.counters().coverage(), 1) + " % of " +
                               fixedText(reachableArea(w), 2) + " m2 reachable floor");
  const AreaFigures area = areaFigures(w);
  text += edgeSummaryLine(w, area);
  text += line("dust removed",
               w.counters().initialDust > 0
                   ? decimalText(printedDustRemoved(w.counters().initialDust, w.dustLeft()), 1) +
                         " % of " + fixedText(w.counters().initialDust, 1) + " units"
                   : std::string{"no dust in this room"});
  text += line("distance", fixedText(w.counters().forwardDistance, 1) + " m forward, " +
                               fixedText(w.counters().backwardDistance, 1) + " m backward");
  text += line("pushing", fixedText(w.counters().pushingTime, 1) + " s held against an obstacle");
  text += line("stalled", fixedText(w.counters().stalledTime, 1) +
                              " s in stretches of a minute or more within " +
                              fixedText(run.params.radius(), 2) + " m of a spot");
  text += manoeuvres(r);
  for (std::size_t m = 0; m < RoomWorld::kMilestones.size(); ++m) {
    // A milestone of 0.5 gives the label "to 50 %"; a negative time means it was never reached.
    const std::string label = "to " + fixedText(100 * RoomWorld::kMilestones[m], 0) + " %";
    const double t = w.counters().milestoneTimes[m];
    text += line(label.c_str(), t < 0 ? "not reached" : formatClock(t));
  }
  return text + cleaningSummary(run) + roomsSummary(w, area);
}

std::string cleaningSummary(const RoomRun& run) {
  const RoomWorld& w = run.world;
  const CleaningFigures f = cleaningFigures(w, run.result.endTime, run.duration);
  std::string text;
  // The coverage curve at the quarters of the duration, on the grid of its marks, from the exact
  // counts (the file's curve is rounded to 0.01 %).
  const std::vector<std::size_t> counts = w.coveredCellsEvery(run.result.endTime);
  std::string marks;
  long previous = -1;
  for (int quarter = 1; quarter <= 4; ++quarter) {
    // Each quarter of the duration is snapped down to a whole number of coverage intervals. With a
    // 10 s interval and 600 s, quarter 1 gives k = 15 and a mark at 150 s, "02:30". The 1e-9 keeps
    // an exact multiple from flooring one short. A quarter that snaps to 0, or to the same second
    // as the one before, is skipped.
    const auto k = static_cast<std::size_t>(
        std::floor(run.duration * quarter / 4 / RoomWorld::kCoverageInterval + 1e-9));
    const long at = std::lround(static_cast<double>(k) * RoomWorld::kCoverageInterval);
    if (at == previous || k == 0) continue;
    previous = at;
    // A mark beyond the recorded counts uses the final covered count; reachable is at least 1, so
    // a room with no reachable floor shows 0 % rather than dividing by zero.
    const double covered =
        static_cast<double>(k < counts.size() ? counts[k] : w.counters().coveredCells);
    const double reachable =
        static_cast<double>(std::max<std::size_t>(1, w.counters().reachableCells));
    char mark[64];
    // From an hour on, the mark gains an hours field: 3725 s prints as 1:02:05.
    if (at >= 3600) {
      std::snprintf(mark, sizeof mark, "%ld:%02ld:%02ld", at / 3600, at / 60 % 60, at % 60);
    } else {
      std::snprintf(mark, sizeof mark, "%02ld:%02ld", at / 60, at % 60);
    }
    marks += (marks.empty() ? "" : ", ") + std::string{mark} + " " +
             fixedText(100 * covered / reachable, 1) + " %";
  }
  if (!marks.empty()) text += line("coverage at", marks);
  if (f.coverageAreaPercent) {
    text += line("curve area",
                 fixedText(*f.coverageAreaPercent, 1) + " % (area under the coverage curve)");
  }
  // repeatedPercent is read only when meanPasses holds a value.
  text += line("passes", f.meanPasses ? fixedText(*f.meanPasses, 2) + " per covered cell, " +
                                            fixedText(*f.repeatedPercent, 1) +
                                            " % of covered cells passed more than once"
                                      : std::string{"nothing covered"});
  text += line("path", f.pathPerCoveredArea
                           ? fixedText(*f.pathPerCoveredArea, 1) + " m driven per m2 covered"
                           : std::string{"nothing covered"});
  text += line("rotation", fixedText(f.rotationDeg, 0) + " deg turned in place");
  text += line("contacts", std::to_string(f.contacts));
  return text;
}

std::string timelineSummary(const std::string& source, std::size_t events,
                            const SimulationResult& result) {
  return line("timeline", source + " (" + std::to_string(events) + " events)") +
         line("outcome", outcomeText(result)) + manoeuvres(result);
}

std::string fixedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

PrintedPose printedPose(const RoomMap& map, const Pose& room) {
  const Pose p = toFileFrame(map, room);
  // headingDegrees keeps below 360 what rounds to 360.0, but not what rounds to 360: that is 0.
  const std::int64_t degrees = roundedScaled(headingDegrees(p.heading), 0);
  // With 2 decimals the positions come out in centimetres, so 1.234 m gives 123. A heading of
  // 359.6 deg rounds to 360 and is printed as 0.
  return {roundedScaled(p.x, 2), roundedScaled(p.y, 2), degrees == 360 ? 0 : degrees};
}

std::string poseText(const PrintedPose& p) {
  return "x " + decimalText(p.xCentimetres, 2) + " m, y " + decimalText(p.yCentimetres, 2) +
         " m, heading " + std::to_string(p.headingDegrees) + " deg";
}

std::int64_t printedDustRemoved(double initialDust, double dustLeft) {
  return roundedScaled(dustRemovedPercent(initialDust, dustLeft), 1);
}

std::string decimalText(std::int64_t scaled, int decimals) {
  // Pads to at least decimals + 1 digits so that a leading zero shows: 5 with 2 decimals becomes
  // "005" and then "0.05", and -123 becomes "-1.23".
  std::string digits = std::to_string(scaled < 0 ? -scaled : scaled);
  if (digits.size() <= static_cast<std::size_t>(decimals)) {
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  }
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  return (scaled < 0 ? "-" : "") + digits;
}

char headingArrow(double heading) {
  const double h = headingDegrees(heading);
  // Quarters centred on the axes: 0 deg gives '>' and 90 deg gives 'v', because rows are printed
  // with y growing downward.
  return h < 45 || h >= 315 ? '>' : h < 135 ? 'v' : h < 225 ? '<' : '^';
}

std::string roomCharacters(const RoomWorld& world, int k) {
  return roomCharacters(world.map(), k, [&](int column, int row) {
    return FloorCell{world.isReachable(column, row), world.isCovered(column, row),
                     world.dustAt(column, row)};
  });
}

std::string roomPicture(const RoomWorld& world, int maxWidth) {
  const RoomMap& map = world.map();
  // k is the smallest number of columns per character that fits maxWidth: 100 columns in 40 give k
  // = 3 and a width of 34. Each character also covers 2k rows, matching the robot row below.
  const int k = std::max(1, (map.columns + maxWidth - 1) / maxWidth);
  const auto width = static_cast<std::size_t>((map.columns + k - 1) / k);
  std::string chars = roomCharacters(world, k);
  const Pose& p = world.pose();
  const auto robotColumn =
      static_cast<std::size_t>(std::floor(p.x / map.cellSize)) / static_cast<std::size_t>(k);
  const auto robotRow =
      static_cast<std::size_t>(std::floor(p.y / map.cellSize)) / static_cast<std::size_t>(2 * k);
  const char arrow = headingArrow(p.heading);
  chars[robotRow * width + robotColumn] = arrow;

  std::string picture;
  for (std::size_t at = 0; at < chars.size(); at += width) {
    std::string row = chars.substr(at, width);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    picture += row + '\n';
  }
  picture += "# wall  % furniture  . covered  - not covered  : * dust left  " + std::string{arrow} +
             " robot  (blank: out of reach)";
  if (k > 1) {
    picture += "  (one character: " + std::to_string(k) + " x " + std::to_string(2 * k) + " cells)";
  }
  return picture + '\n';
}

std::string faultsText(const std::vector<std::string>& faults, std::uint64_t seed) {
  std::string text;
  // Joins the faults with commas, then adds the seed: {"a", "b"} with seed 7 gives "a, b (seed
  // 7)".
  for (const auto& f : faults) text += (text.empty() ? "" : ", ") + f;
  return text + " (seed " + std::to_string(seed) + ")";
}

std::string faultsSummaryLine(const std::vector<SensorFault>& faults, std::uint64_t seed) {
  // With no faults the summary gets no line at all.
  if (faults.empty()) return {};
  std::vector<std::string> texts;
  for (const auto& f : faults) texts.push_back(f.text);
  return line("faults", faultsText(texts, seed));
}

}  // namespace dustwick::sim
