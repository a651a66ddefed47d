#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/maps/pose.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/world/body_motion.hpp"
#include "sim/world/cleaning_ledger.hpp"
#include "sim/world/reachable_floor.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_entries.hpp"
#include "sim/world/room_grid.hpp"
#include "sim/world/room_sensors.hpp"
#include "sim/world/step_events.hpp"
#include "sim/world/world.hpp"
#include "sim/world/world_counters.hpp"

namespace dustwick::sim {

// A room with a disc-shaped robot in it, composed of what each part does: the grid of the room's
// obstacles (RoomGrid), what the sensors see of them (RoomSensors), the body's motion among them
// (BodyMotion), and the cleaning ledger of the floor (CleaningLedger), with the rooms' first
// entries when the map names rooms.
//
// Each advance hands out what happened in it as data (events()), and the figures kept as the robot
// runs come as one struct (counters()).
class RoomWorld final : public World {
 public:
  // The robot starts at `start` if given, else where the map puts it.
  RoomWorld(const RoomMap& map, const RobotParams& params, std::optional<Pose> start = {});
  RoomWorld(RoomWorld&&) noexcept = default;
  RoomWorld& operator=(RoomWorld&&) noexcept = default;
  ~RoomWorld() override;

  // Runs the robot for `seconds` under a fixed drive status and cleaning phase.
  void advance(double seconds, int driveStatus, int cleanPhase) override;
  SensorReadings sense(double) override { return sense(); }
  SensorReadings sense() const;

  const Pose& pose() const { return parts_->motion.pose(); }
  // True when a disc of the body's size centred at (x, y) [m] overlaps an obstacle.
  bool bodyOverlapsObstacle(double x, double y) const;

  // Every figure kept as the robot runs, as they stand now.
  WorldCounters counters() const { return {parts_->motion.counters(), parts_->ledger.counters()}; }
  static constexpr std::array<double, 3> kMilestones = CleaningCounters::kMilestones;
  double dustLeft() const { return parts_->ledger.dustLeft(); }  // [dust units]
  // Reachable cells covered by each moment: the count at k * kCoverageInterval for every k up to
  // `time` [s].
  static constexpr double kCoverageInterval = CleaningLedger::kCoverageInterval;  // [s]
  std::vector<std::size_t> coveredCellsEvery(double time) const {
    return parts_->ledger.coveredCellsEvery(time);
  }

  // What happened during the latest advance. Only the kinds asked for here are kept, from the
  // next advance on; none are at first. They never change what the world computes, except that
  // records of the steps bring coverage up to date at every step (see RecordedEvents).
  void recordEvents(const RecordedEvents& what);
  const RecordedEvents& recordedEvents() const { return recorded_; }
  const StepEvents& events() const { return parts_->events; }

  // Per map cell (column, row), for pictures.
  bool isReachable(int column, int row) const { return parts_->ledger.isReachable(column, row); }
  bool isCovered(int column, int row) const { return parts_->ledger.isCovered(column, row); }
  std::uint16_t passes(int column, int row) const { return parts_->ledger.passes(column, row); }
  float dustAt(int column, int row) const { return parts_->ledger.dustAt(column, row); }
  const RoomMap& map() const { return parts_->grid.map(); }
  // When the robot first entered each of the map's rooms; none for a map without rooms.
  const RoomEntries* roomEntries() const { return parts_->entries ? &*parts_->entries : nullptr; }

 private:
  // The parts refer to each other, so they stay in one place while the world moves.
  struct Parts {
    Parts(const RobotParams& params, Pose start, const RoomMap& map, int margin,
          FloorAnalysis floor);
    RoomGrid grid;
    CleaningLedger ledger;
    std::optional<RoomEntries> entries;
    StepEvents events;
    BodyMotion motion;
    RoomSensors sensors;
  };

  std::unique_ptr<Parts> parts_;
  RecordedEvents recorded_;
  bool recording_ = false;  // some kind of event is kept
  double radius_;           // [m] the body's
};

}  // namespace dustwick::sim
