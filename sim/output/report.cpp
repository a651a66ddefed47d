#include "sim/output/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/maps/map_frame.hpp"
#include "sim/output/area_report.hpp"
#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string line(const char* label, const std::string& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%-15s", label);
  return text + value + "\n";
}

std::string where(const Pose& p) {
  return "x " + fixed(p.x, 2) + " m, y " + fixed(p.y, 2) + " m, heading " +
         fixed(headingDegrees(p.heading), 0) + " deg";
}

std::string manoeuvres(const SimulationResult& r) {
  return line("turns", std::to_string(r.turnsLeft + r.turnsRight) + " (left " +
                           std::to_string(r.turnsLeft) + ", right " + std::to_string(r.turnsRight) +
                           ")") +
         line("back-offs", std::to_string(r.backOffs)) + line("cycles", std::to_string(r.cycles));
}

}  // namespace

std::string outcomeText(const SimulationResult& r) {
  const char* what = r.stuck           ? "stuck after 10 back-offs, at "
                     : r.interruptedAt ? "interrupted at "
                                       : "time up at ";
  return what + formatClock(r.endTime);
}

std::string roomSummary(const RoomRun& run) {
  const RoomWorld& w = run.world;
  const RoomMap& map = w.map();
  const SimulationResult& r = run.result;
  std::string text;
  text += line("map", map.source + " (" + map.name + ", " + std::to_string(map.columns) + " x " +
                          std::to_string(map.rows) + " cells of " + fixed(map.cellSize, 3) + " m)");
  text += line("outcome", outcomeText(r));
  // Positions are printed in the frame of the map's file.
  text += line("end pose", where(toFileFrame(map, w.pose())));
  text += line("coverage", fixed(100 * w.coverage(), 1) + " % of " + fixed(reachableArea(w), 2) +
                               " m2 reachable floor");
  const AreaFigures area = areaFigures(w);
  text += edgeSummaryLine(w, area);
  const auto dust = dustRemovedPercent(w);
  text +=
      line("dust removed", dust ? fixed(*dust, 1) + " % of " + fixed(w.initialDust(), 1) + " units"
                                : std::string{"no dust in this room"});
  text += line("distance", fixed(w.forwardDistance(), 1) + " m forward, " +
                               fixed(w.backwardDistance(), 1) + " m backward");
  text += line("pushing", fixed(w.pushingTime(), 1) + " s held against an obstacle");
  text += manoeuvres(r);
  for (std::size_t m = 0; m < RoomWorld::kMilestones.size(); ++m) {
    const std::string label = "to " + fixed(100 * RoomWorld::kMilestones[m], 0) + " %";
    const double t = w.milestoneTimes()[m];
    text += line(label.c_str(), t < 0 ? "not reached" : formatClock(t));
  }
  return text + roomsSummary(w, area);
}

std::string timelineSummary(const std::string& source, std::size_t events,
                            const SimulationResult& result) {
  return line("timeline", source + " (" + std::to_string(events) + " events)") +
         line("outcome", outcomeText(result)) + manoeuvres(result);
}

char headingArrow(double heading) {
  const double h = headingDegrees(heading);
  return h < 45 || h >= 315 ? '>' : h < 135 ? 'v' : h < 225 ? '<' : '^';
}

std::string roomCharacters(const RoomWorld& world, int k) {
  const RoomMap& map = world.map();
  const int blockRows = 2 * k;
  const int width = (map.columns + k - 1) / k;
  const int height = (map.rows + blockRows - 1) / blockRows;
  std::string chars;
  chars.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int br = 0; br < height; ++br) {
    for (int bc = 0; bc < width; ++bc) {
      int walls = 0, furniture = 0, reachable = 0, covered = 0, cells = 0;
      float dust = 0;
      for (int r = br * blockRows; r < std::min(map.rows, (br + 1) * blockRows); ++r) {
        for (int c = bc * k; c < std::min(map.columns, (bc + 1) * k); ++c) {
          ++cells;
          const Cell kind = map.at(c, r);
          if (kind == Cell::Wall) {
            ++walls;
          } else if (kind == Cell::Furniture) {
            ++furniture;
          } else if (kind != Cell::Outside) {
            reachable += world.isReachable(c, r) ? 1 : 0;
            covered += world.isCovered(c, r) ? 1 : 0;
            dust = std::max(dust, world.dustAt(c, r));
          }
        }
      }
      char shown;
      if (4 * (walls + furniture) >= cells) {
        // A quarter of the block is enough for an obstacle, so that thin walls survive scaling.
        shown = walls >= furniture ? '#' : '%';
      } else if (dust > 1.0f) {
        shown = '*';
      } else if (dust > 0.0f) {
        shown = ':';
      } else if (reachable == 0) {
        shown = ' ';  // outside, or floor the body can never reach
      } else {
        shown = 2 * covered >= reachable ? '.' : '-';
      }
      chars += shown;
    }
  }
  return chars;
}

std::string roomPicture(const RoomWorld& world, int maxWidth) {
  const RoomMap& map = world.map();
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
  for (const auto& f : faults) text += (text.empty() ? "" : ", ") + f;
  return text + " (seed " + std::to_string(seed) + ")";
}

std::string faultsSummaryLine(const std::vector<SensorFault>& faults, std::uint64_t seed) {
  if (faults.empty()) return {};
  std::vector<std::string> texts;
  for (const auto& f : faults) texts.push_back(f.text);
  return line("faults", faultsText(texts, seed));
}

}  // namespace dustwick::sim
