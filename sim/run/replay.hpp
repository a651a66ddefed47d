#pragma once

#include <cstddef>
#include <string>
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
};

// A cell the first time it counted as covered.
struct ReplayCell {
  double time = 0;  // [s] when it came under the body
  int column = 0;
  int row = 0;
  bool reachable = false;  // part of the reachable floor, so it counts towards coverage
};

struct ReplayLine {
  double time = 0;  // [s] when the controller wrote it
  std::string text;
};

// Everything a replay of one run draws: the path as poses to interpolate between, the covered
// cells as they appeared, and the report lines.
struct ReplayRecord {
  std::vector<ReplayPose> poses;
  std::vector<ReplayCell> covered;  // by time, then row, then column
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
// one, and every cell as it is first covered. The room computes exactly what it would alone.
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
  // Adds the final pose and puts the covered cells in order; call once the run is over.
  void finish();

 private:
  RoomWorld& world_;
  ReplayRecord& record_;
  ReplayPath path_;
  bool finished_ = false;
};

}  // namespace dustwick::sim
