/*
 * Builds the simulated room from a map and robot parameters, and drives it one advance at a time.
 * The constructor settles the start pose and grid margin, analyses the floor, then builds the
 * parts in dependency order: grid, ledger, room entries, motion, sensors. Motion and the ledger
 * write into the shared event record, which advance() resets before each run.
 */
#include "sim/world/room_world.hpp"

#include <cmath>

namespace dustwick::sim {

namespace {
// The grid's margin [cells]: wider than the body and the sensors' reach.
int marginFor(const RoomMap& map, const RobotParams& params) {
  // Example: radius 0.17 m plus range 0.3 m over 0.05 m cells gives ceil(9.4) = 10, plus 2, so 12
  // cells.
  return static_cast<int>(std::ceil((params.radius() + params.sensorRange) / map.cellSize)) + 2;
}

Pose startOf(const RoomMap& map, std::optional<Pose> start) {
  // Without a given start, the robot sits at the centre of the map's start cell.
  return start.value_or(Pose{(map.startColumn + 0.5) * map.cellSize,
                             (map.startRow + 0.5) * map.cellSize, map.startHeading});
}
}  // namespace

// The floor's analysis is laid out with the world's margin, so its grids are taken over rather
// than copied.
RoomWorld::RoomWorld(const RoomMap& map, const RobotParams& params, std::optional<Pose> start)
    : radius_{params.radius()} {
  const Pose at = startOf(map, start);
  const int margin = marginFor(map, params);
  parts_ = std::make_unique<Parts>(params, at, map, margin,
                                   analyseFloor(map, params.radius(), at.x, at.y, margin));
}

RoomWorld::~RoomWorld() = default;

RoomWorld::Parts::Parts(const RobotParams& params, Pose start, const RoomMap& map, int margin,
                        FloorAnalysis floor)
    : grid{map, margin, std::move(floor.clearance)},
      ledger{grid, params, floor},
      entries{grid.map().rooms ? std::optional<RoomEntries>{std::in_place, *grid.map().rooms}
                               : std::nullopt},
      motion{grid, params, start, ledger, entries ? &*entries : nullptr, events},
      sensors{grid, params} {}

void RoomWorld::advance(double seconds, int driveStatus, int cleanPhase) {
  Parts& p = *parts_;
  // Lists are only filled while recording, so otherwise just the blocked flag needs resetting.
  if (recording_) {
    p.events.clear();
  } else {
    p.events.blocked = false;
  }
  p.ledger.setPhase(cleanPhase);
  p.motion.advance(seconds, driveStatus);
}

SensorReadings RoomWorld::sense() const {
  const Pose& p = parts_->motion.pose();
  return parts_->sensors.see(p, parts_->ledger.hasDustAt(p.x, p.y));
}

bool RoomWorld::bodyOverlapsObstacle(double x, double y) const {
  return parts_->grid.discOverlapsObstacle(x, y, radius_);
}

void RoomWorld::recordEvents(const RecordedEvents& what) {
  recorded_ = what;
  recording_ = what.steps || what.bends || what.cells;
  parts_->motion.record(what);
  // The ledger writes covered cells and dust falls into the events only when cells are asked for.
  parts_->ledger.recordCells(what.cells ? &parts_->events : nullptr);
}

}  // namespace dustwick::sim
