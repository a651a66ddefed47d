#pragma once

#include <optional>
#include <vector>

#include "sim/maps/pose.hpp"
#include "sim/world/cleaning_ledger.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_entries.hpp"
#include "sim/world/room_grid.hpp"
#include "sim/world/stall_watch.hpp"
#include "sim/world/step_events.hpp"
#include "sim/world/world_counters.hpp"

namespace dustwick::sim {

// The disc-shaped body moving through the grid's obstacles. It moves by a drive status (the values
// of Motors::driveStatus) in fixed steps and never enters an obstacle. A move that meets an
// obstacle keeps the part of the motion that runs along the obstacle's surface at the contact and
// loses the part that pushes into it, so a body pressed against a wall at an angle slides along
// it; in a concave corner, where every direction of its motion is blocked, it stops and pushes.
//
// Every straight stretch of the centre's path goes to the cleaning ledger and the rooms' entries
// as it is taken; the step records and bends go to the events when asked for.
class BodyMotion {
 public:
  // Keeps references to all but `params`, which must outlive it; `entries` may be null.
  BodyMotion(const RoomGrid& grid, const RobotParams& params, Pose start, CleaningLedger& ledger,
             RoomEntries* entries, StepEvents& events);

  // Runs the body for `seconds` under a fixed drive status.
  void advance(double seconds, int driveStatus);
  // Which of the events to keep (see RecordedEvents); the cells are the ledger's.
  void record(const RecordedEvents& what) {
    recordSteps_ = what.steps;
    recordBends_ = what.bends;
  }

  const Pose& pose() const { return pose_; }
  MotionCounters counters() const {
    MotionCounters c = counters_;
    c.stalledTime = stall_.stalledTime(c.time);
    c.stalledSince = stall_.stalledSince(c.time).value_or(-1);
    return c;
  }

 private:
  using Vec = Point;
  // A straight face of obstacle cells that borders floor: the line x = at (vertical) or y = at,
  // from `from` to `to` along it, with the floor on the side the normal's sign points to.
  struct Face {
    bool vertical;
    double at, from, to;
    double normal;  // +1 or -1
  };
  struct Contact {
    double fraction;  // [0..1] of the move done when the body touches
    Vec normal;       // unit, from the obstacle towards the body's centre
    int obstacle;     // which: an index of faces_, or faces_.size() plus one of corners_
  };
  // An obstacle holding the body: the unit normal from it towards the centre, and the gap [m].
  struct Hold {
    Vec normal;
    double gap = 0;
  };

  // Stepping (body_motion.cpp).
  bool advanceUnhindered(double seconds, int driveStatus);
  void advanceInSteps(double seconds, int driveStatus);
  void recordStep();
  double move(Vec wanted, double asked, double seconds);
  double moveAgainstObstacles(Vec wanted, double asked, double seconds);
  // The centre's straight move from `from` to `to` between the times t0 and t1 [s], for the
  // rooms' first entries and the stalls.
  void notePath(Vec from, Vec to, double t0, double t1) {
    if (entries_) entries_->pass({from.x, from.y}, {to.x, to.y}, t0, t1);
    stall_.moved(from, to, t0, t1);
  }

  // Contacts (body_contacts.cpp).
  std::optional<Contact> firstContact(Vec move) const;
  std::optional<Hold> holdOf(int obstacle, double tolerance) const;
  std::optional<Vec> pocketMotion(const int* met, int count, Vec drive, Vec slide,
                                  double tolerance) const;
  double nearestObstacle() const;
  void gatherNearbyObstacles(double reach);

  const RoomGrid& grid_;
  RobotParams params_;
  double radius_;  // [m]
  CleaningLedger& ledger_;
  RoomEntries* entries_;
  StepEvents& events_;
  bool recordSteps_ = false;
  bool recordBends_ = false;

  // The obstacle boundary near `nearbyCentre_`, complete within `nearbyReach_` of it.
  std::vector<Face> faces_;
  std::vector<Vec> corners_;
  Vec nearbyCentre_;
  double nearbyReach_ = -1;  // [m] negative: nothing gathered yet
  double freeTravel_ = -1;   // [m] the centre can move this far in any direction without contact

  Pose pose_;
  bool inContact_ = false;
  MotionCounters counters_;
  StallWatch stall_;
};

}  // namespace dustwick::sim
