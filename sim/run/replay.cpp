#include "sim/run/replay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace dustwick::sim {

namespace {
// A run of poses all on one line is cut after this many, so that each new pose is checked against
// a bounded number of earlier ones.
constexpr std::size_t kMaxPending = 256;
}  // namespace

// Whether every pending pose lies, within the tolerances, where constant velocity from `from` to
// `to` puts it at its time.
bool ReplayPath::onLine(const ReplayPose& from, const ReplayPose& to) const {
  const double span = to.time - from.time;
  for (const ReplayPose& p : pending_) {
    const double f = span > 0 ? (p.time - from.time) / span : 0.0;
    if (span <= 0 && !(p.x == to.x && p.y == to.y && p.heading == to.heading)) return false;
    const double x = from.x + (to.x - from.x) * f, y = from.y + (to.y - from.y) * f;
    const double h = from.heading + (to.heading - from.heading) * f;
    if (std::hypot(p.x - x, p.y - y) > kReplayPositionTolerance ||
        std::abs(p.heading - h) > kReplayHeadingTolerance) {
      return false;
    }
  }
  return true;
}

void ReplayPath::add(double time, const Pose& pose) {
  // Unwrap the heading: a step between two recorded poses never turns by half a turn or more.
  double heading = pose.heading;
  if (!out_.empty() || !pending_.empty()) {
    const double last = pending_.empty() ? out_.back().heading : pending_.back().heading;
    heading = last + std::remainder(pose.heading - lastWrapped_, 2 * std::numbers::pi);
  }
  lastWrapped_ = pose.heading;
  const ReplayPose p{time, pose.x, pose.y, heading, pose.heading};
  if (out_.empty()) {
    out_.push_back(p);
    return;
  }
  const ReplayPose& previous = pending_.empty() ? out_.back() : pending_.back();
  if (p.time == previous.time && p.x == previous.x && p.y == previous.y &&
      p.heading == previous.heading) {
    return;  // the end of one advance is the start of the next
  }
  pending_.push_back(p);
  if (pending_.size() > 1 && (pending_.size() > kMaxPending || !onLine(out_.back(), p))) {
    // The pose before this one starts a new straight stretch.
    out_.push_back(pending_[pending_.size() - 2]);
    pending_.erase(pending_.begin(), pending_.end() - 1);
  }
}

void ReplayPath::finish() {
  if (!pending_.empty()) out_.push_back(pending_.back());
  pending_.clear();
}

ReplayRecorder::ReplayRecorder(RoomWorld& world, ReplayRecord& record)
    : world_{world}, record_{record}, path_{record.poses}, before_{world.recordedEvents()} {
  path_.add(world.counters().time, world.pose());
  // Row by row: the order of the world's grid, whose margins hold no dust.
  const RoomMap& map = world.map();
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (world.dustAt(c, r) != 0) dustyCells_.emplace_back(c, r);
    }
  }
  record_.dustLeft.push_back({world.counters().time, dustLeft()});
  RecordedEvents wanted = before_;
  wanted.bends = wanted.cells = true;
  world_.recordEvents(wanted);
}

ReplayRecorder::~ReplayRecorder() {
  world_.recordEvents(before_);
}

double ReplayRecorder::dustLeft() const {
  double sum = 0;
  for (const auto& [column, row] : dustyCells_) sum += world_.dustAt(column, row);
  return sum;
}

void ReplayRecorder::advance(double seconds, int driveStatus, int cleanPhase) {
  path_.add(world_.counters().time, world_.pose());
  world_.advance(seconds, driveStatus, cleanPhase);
  const StepEvents& events = world_.events();
  for (const Bend& bend : events.bends) path_.add(bend.time, bend.pose);
  path_.add(world_.counters().time, world_.pose());
  for (const CoveredCell& cell : events.covered) {
    record_.covered.push_back({cell.time, cell.column, cell.row, cell.reachable});
  }
  for (const DustFall& fall : events.dust) {
    record_.dust.push_back({fall.from, fall.until, fall.column, fall.row, fall.before, fall.after});
  }
  if (!events.dust.empty()) record_.dustLeft.push_back({world_.counters().time, dustLeft()});
}

void ReplayRecorder::finish() {
  if (finished_) return;
  finished_ = true;
  path_.finish();
  std::stable_sort(record_.covered.begin(), record_.covered.end(),
                   [](const ReplayCell& a, const ReplayCell& b) {
                     return std::tie(a.time, a.row, a.column) < std::tie(b.time, b.row, b.column);
                   });
  std::stable_sort(record_.dust.begin(), record_.dust.end(),
                   [](const ReplayDust& a, const ReplayDust& b) {
                     return std::tie(a.until, a.row, a.column) < std::tie(b.until, b.row, b.column);
                   });
}

}  // namespace dustwick::sim
