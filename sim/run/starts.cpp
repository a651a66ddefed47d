/*
 * Chooses where a run starts. parseStartOption reads a given X,Y,HEADING. chooseStart checks that
 * some start can be had, then either draws a random start from the seed or converts the given
 * start from the map file's frame and checks that the body fits there. Random starts pick among
 * startCells, the free cells whose centre can hold the body's disc, using a random stream kept
 * apart from the faults' stream.
 */
#include "sim/run/starts.hpp"

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "sim/base/numbers.hpp"
#include "sim/base/random.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kFarthest = 1e6;  // [m, deg] far beyond any map, far from overflow
// Start poses use their own stream, apart from the fault stream of the same seed.
constexpr std::uint64_t kStartStream = 0x5354415254504F53ull;

}  // namespace

StartOption parseStartOption(const std::string& text) {
  StartOption start{.text = text};
  double* fields[] = {&start.x, &start.y, &start.heading};
  std::string_view rest = text;
  bool ok = true;
  for (std::size_t i = 0; i < 3 && ok; ++i) {
    // The first two fields end at a comma and the heading takes the rest: "1.5,2,90" gives 1.5, 2
    // and "90".
    const std::size_t comma = i < 2 ? rest.find(',') : rest.size();
    if (comma == std::string_view::npos) {
      ok = false;
      break;
    }
    const std::string_view field = rest.substr(0, comma);
    const std::optional<double> value = finiteNumber(field);
    ok = value && std::abs(*value) <= kFarthest;
    *fields[i] = value.value_or(0);
    if (i < 2) rest.remove_prefix(comma + 1);
  }
  if (!ok) {
    throw InputError{
        "expected X,Y,HEADING, three numbers (metres, metres, degrees) such as 1.5,2,90, got '" +
        validUtf8(text) + "'"};
  }
  return start;
}

Pose givenStart(const RunSettings& s, const RoomMap& map) {
  // Degrees become radians before the frame conversion: a heading of 90 becomes pi/2.
  return fromFileFrame(map.frame, {s.start->x, s.start->y, s.start->heading * kDegree});
}

void requireStart(const RunSettings& s, const RoomMap& map) {
  if (map.hasStart || s.start || s.randomStart) return;
  throw NoStartError{map.source + ": an occupancy grid has no robot"};
}

std::optional<Pose> chooseStart(const RunSettings& s, const RoomMap& map) {
  requireStart(s, map);
  // A random start is checked first, so it wins over a given start when both are set.
  if (s.randomStart) return randomStartPose(map, startCells(map, s.robot), s.seed);
  if (!s.start) return std::nullopt;
  const Pose pose = givenStart(s, map);
  if (discOverlapsObstacle(map, pose.x, pose.y, s.robot.radius())) {
    std::ostringstream message;
    message << "the robot (" << s.robot.diameter << " m across) does not fit there in "
            << map.source;
    throw StartDoesNotFitError{message.str(), s.start->text};
  }
  return pose;
}

std::vector<std::pair<int, int>> startCells(const RoomMap& map, const RobotParams& params) {
  const std::vector<float> clearance = cellClearances(map);
  const double radius = params.radius();
  std::vector<std::pair<int, int>> cells;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (isObstacle(map.at(c, r))) continue;
      // The clearances are stored row by row, with cell (c, r) at r*columns + c; the index is
      // computed in size_t so large grids do not overflow int.
      const double free =
          clearance[static_cast<std::size_t>(r) * static_cast<std::size_t>(map.columns) +
                    static_cast<std::size_t>(c)];
      // The clearance is rounded to a float; near a tie the exact test decides.
      const bool fits = std::abs(free - radius) > 1e-5
                            ? free > radius
                            : !discOverlapsObstacle(map, (c + 0.5) * map.cellSize,
                                                    (r + 0.5) * map.cellSize, radius);
      if (fits) cells.emplace_back(c, r);
    }
  }
  return cells;
}

Pose randomStartPose(const RoomMap& map, const std::vector<std::pair<int, int>>& cells,
                     std::uint64_t seed) {
  if (cells.empty()) throw InputError{map.source + ": no cell where the robot's body fits"};
  SeededRandom random{seed ^ kStartStream};
  // The cell comes from the first draw and the heading from the second, so the pose depends only
  // on the seed and the order of the cells.
  const std::uint64_t pick = random.next() % cells.size();
  const double turn = random.uniform();
  const auto [c, r] = cells[pick];
  // The centre goes to the middle of the chosen cell: cell (3, 2) with 0.05 m cells gives (0.175,
  // 0.125), and a draw of 0.25 gives a heading of pi/2.
  return {(c + 0.5) * map.cellSize, (r + 0.5) * map.cellSize, turn * 2 * std::numbers::pi};
}

}  // namespace dustwick::sim
