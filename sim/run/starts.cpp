#include "sim/run/starts.hpp"

#include <cmath>
#include <numbers>
#include <sstream>

#include "sim/base/numbers.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/run/batch.hpp"
#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kFarthest = 1e6;  // [m, deg] far beyond any map, far from overflow

}  // namespace

StartOption parseStartOption(const std::string& text) {
  StartOption start{.text = text};
  double* fields[] = {&start.x, &start.y, &start.heading};
  std::string_view rest = text;
  bool ok = true;
  for (std::size_t i = 0; i < 3 && ok; ++i) {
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
  return fromFileFrame(map.frame, {s.start->x, s.start->y, s.start->heading * kDegree});
}

void requireStart(const RunSettings& s, const RoomMap& map) {
  if (map.hasStart || s.start || s.randomStart) return;
  throw NoStartError{map.source + ": an occupancy grid has no robot"};
}

std::optional<Pose> chooseStart(const RunSettings& s, const RoomMap& map) {
  requireStart(s, map);
  if (s.randomStart) return randomStartPose(map, startCells(map, s.robot), s.seed);
  if (!s.start) return std::nullopt;
  const Pose pose = givenStart(s, map);
  if (discOverlapsObstacle(map, pose.x, pose.y, s.robot.radius())) {
    std::ostringstream message;
    message << "the robot (" << s.robot.diameter << " m across) does not fit there in "
            << map.source;
    throw StartDoesNotFitError{message.str()};
  }
  return pose;
}

}  // namespace dustwick::sim
