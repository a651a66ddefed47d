#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// The robot's pose at one moment of a replay. Between two consecutive poses the robot moved at
// constant velocity: straight lines in position, and in heading for turns in place.
struct ReplayPose {
  double time = 0;  // [s] since the start of the run
  double x = 0;     // [m]
  double y = 0;     // [m]
  double heading =
      0;  // [rad] clockwise from +x, unwrapped: it runs on past +-pi as the robot turns
  // [rad] the heading as the world held it, wrapped: what a summary of the same pose prints from.
  double worldHeading = 0;
};

// A cell the first time it counted as covered.
struct ReplayCell {
  double time = 0;  // [s] when it came under the body
  int column = 0;
  int row = 0;
  bool reachable = false;  // part of the reachable floor, so it counts towards coverage
};

// A cell losing dust while under the body: from `before` at `from` to `after` at `until`, at a
// constant rate in between [s, dust units].
struct ReplayDust {
  double from = 0;
  double until = 0;
  int column = 0;
  int row = 0;
  float before = 0;
  float after = 0;
};

// The room's dust left [dust units] at one moment, exactly as RoomWorld::dustLeft() gives it.
struct ReplayDustLeft {
  double time = 0;  // [s]
  double left = 0;
};

struct ReplayLine {
  double time = 0;  // [s] when the controller wrote it
  std::string text;
};

// Everything a replay of one run draws: the path as poses to interpolate between, the covered
// cells as they appeared, the dust as it was taken up, and the report lines.
struct ReplayRecord {
  std::vector<ReplayPose> poses;
  std::vector<ReplayCell> covered;  // by time, then row, then column
  std::vector<ReplayDust> dust;     // by the time each fall ends, then row, then column
  // At the start and at the end of every advance that took dust: the moments the world's own
  // total is up to date (it cleans each sweep once the sweep is over).
  std::vector<ReplayDustLeft> dustLeft;
  std::vector<ReplayLine> lines;
};

// How far [m, rad] linear interpolation between the recorded poses may stray from a pose the
// room actually passed through; poses that add nothing within it are left out.
inline constexpr double kReplayPositionTolerance = 1e-4;
inline constexpr double kReplayHeadingTolerance = 1e-4;

// Keeps only the poses that straight lines between their neighbours do not already give, within
// the tolerances above. Fed in time order; finish() adds the last pose.
class ReplayPath {
 public:
  explicit ReplayPath(std::vector<ReplayPose>& out) : out_{out} {}
  void add(double time, const Pose& pose);
  void finish();

 private:
  bool onLine(const ReplayPose& from, const ReplayPose& to) const;

  std::vector<ReplayPose>& out_;
  std::vector<ReplayPose> pending_;  // since the last pose kept; all lie on the line to the last
  double lastWrapped_ = 0;           // the latest heading as the world gave it [rad]
};

// Wraps a room while it runs and records its replay: the pose at the start and end of every
// advance (every motor command lasts whole advances) and wherever a contact bends the path within
// one, every cell as it is first covered, every fall of a cell's dust, and the room's dust left
// after each advance that took some. The room computes exactly what it would alone.
class ReplayRecorder final : public World {
 public:
  ReplayRecorder(RoomWorld& world, ReplayRecord& record);
  ~ReplayRecorder() override;
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  void advance(double seconds, int driveStatus, int cleanPhase) override;
  SensorReadings sense(double time) override { return world_.sense(time); }
  void line(double time, std::string_view text) {
    record_.lines.push_back({time, std::string{text}});
  }
  // Adds the final pose and puts the covered cells and the dust in order; call once the run is
  // over.
  void finish();

 private:
  // The room's total dust at this moment, summed as RoomWorld::dustLeft() sums it but over the
  // cells that started with dust only: the others hold zero throughout, and adding zero changes
  // no sum, so the result is the same to the bit at a fraction of the cost.
  double dustLeft() const;

  RoomWorld& world_;
  ReplayRecord& record_;
  ReplayPath path_;
  RecordedEvents before_;                        // what the world kept before the recorder came
  std::vector<std::pair<int, int>> dustyCells_;  // (column, row), in the order the grid is summed
  bool finished_ = false;
};

}  // namespace dustwick::sim
