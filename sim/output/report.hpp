#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/results/run_figures.hpp"
#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// The plain-text summary of a run in a room: outcome, coverage, dust, distances, manoeuvres and
// the time to each coverage milestone. Deterministic: nothing measured in wall time.
std::string roomSummary(const RoomRun& run);
// The summary's lines of how the run cleaned: coverage at the quarters of its duration and the
// area under its coverage curve, passes over the covered floor, path per area covered, rotation
// and contacts. Part of roomSummary().
std::string cleaningSummary(const RoomRun& run);
// The room in the terminal: walls, covered floor, dust left and the robot's final position,
// scaled to at most `maxWidth` characters, followed by a legend.
std::string roomPicture(const RoomWorld& world, int maxWidth = 100);
// The room as characters, k map columns by 2k map rows each (a terminal character is about twice
// as tall as it is wide), row after row, without the robot: '#' wall, '%' furniture, '.' covered,
// '-' not covered, ':' and '*' dust left, blank for outside or floor out of the body's reach.
std::string roomCharacters(const RoomWorld& world, int k);

// What a picture shows of one floor cell.
struct FloorCell {
  bool reachable = false;
  bool covered = false;
  float dust = 0;  // [dust units]
};
// roomCharacters() with the floor as `floorAt(column, row)` gives it (a FloorCell), rather than
// as a world holds it now: for a view that shows a moment the world has already moved past.
template <class FloorAt>
std::string roomCharacters(const RoomMap& map, int k, const FloorAt& floorAt) {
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
            const FloorCell floor = floorAt(c, r);
            reachable += floor.reachable ? 1 : 0;
            covered += floor.covered ? 1 : 0;
            dust = std::max(dust, floor.dust);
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
// The robot's heading as one of '>' 'v' '<' '^'.
char headingArrow(double heading);

// The faults a run had, as given, and the seed they drew from: "front:stuck, dust:flicker:0.2
// (seed 7)". The summary of one run and the line under a batch's table both name them so.
std::string faultsText(const std::vector<std::string>& faults, std::uint64_t seed);
// The summary's line naming the faults in force; nothing when there were none.
std::string faultsSummaryLine(const std::vector<SensorFault>& faults, std::uint64_t seed);

std::string timelineSummary(const std::string& source, std::size_t events,
                            const SimulationResult& result);

// "time up at HH:MM:SS.mmm", "stuck after 10 back-offs, at HH:MM:SS.mmm", "interrupted at ..." or,
// for a controller program that ended the run by itself, "ended by the controller at ...".
std::string outcomeText(const SimulationResult& result);
// The same for a run in a room, which adds when the stall it ended in began:
// "time up at 00:30:00.000, wedged since 00:08:12.000".
std::string outcomeText(const RoomRun& run);

// `value` with `decimals` decimals, as printf's "%.*f" writes it: the summary's figures.
std::string fixedText(double value, int decimals);
// A pose as the summary prints it, in the frame of the map's file: x and y in hundredths of a
// metre, the heading in whole degrees from 0 to 359. Each is rounded once, from the pose itself,
// as printf rounds; the summary's text is made from these numbers, and the replay page shows the
// same ones, so the two never differ by a rounding.
struct PrintedPose {
  std::int64_t xCentimetres = 0;
  std::int64_t yCentimetres = 0;
  std::int64_t headingDegrees = 0;
};
PrintedPose printedPose(const RoomMap& map, const Pose& room);
// "x 0.73 m, y 3.53 m, heading 45 deg"
std::string poseText(const PrintedPose& pose);
// The share of the dust taken up, in tenths of a percent, as the summary prints it: rounded once
// from dustRemovedPercent. For a room with dust.
std::int64_t printedDustRemoved(double initialDust, double dustLeft);
// `scaled` with its last `decimals` digits after the point: (-5, 2) gives "-0.05".
std::string decimalText(std::int64_t scaled, int decimals);
}  // namespace dustwick::sim
