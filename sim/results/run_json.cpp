#include "sim/results/run_json.hpp"

#include <cmath>

#include "sim/maps/map_frame.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/results/area_json.hpp"
#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

nlohmann::json robotJson(const RobotParams& params) {
  nlohmann::json robot = nlohmann::json::object();
  for (const auto& p : kRobotParameters) {
    // A whole number (the step) is written as one, without a decimal point.
    const double value = valueOf(p, params);
    robot[p.jsonKey] = p.range.whole ? nlohmann::json(std::llround(value)) : nlohmann::json(value);
  }
  return robot;
}

nlohmann::json poseJson(const Pose& p) {
  return {{"x_m", rounded(p.x, 4)},
          {"y_m", rounded(p.y, 4)},
          {"heading_deg", rounded(headingDegrees(p.heading), 2)}};
}

namespace {

nlohmann::json optionalValue(const std::optional<double>& v, int decimals, bool exact) {
  if (!v) return nullptr;
  return exact ? *v : rounded(*v, decimals);
}

}  // namespace

nlohmann::json cleaningFiguresJson(const CleaningFigures& f, bool exact) {
  nlohmann::json coverage = nlohmann::json::array();
  for (const double c : f.coverageOverTime) coverage.push_back(c);
  return {{"mean_passes", optionalValue(f.meanPasses, 3, exact)},
          {"repeated_cleaning_percent", optionalValue(f.repeatedPercent, 2, exact)},
          {"path_per_covered_area_m_per_m2", optionalValue(f.pathPerCoveredArea, 3, exact)},
          {"rotation_deg", exact ? f.rotationDeg : rounded(f.rotationDeg, 1)},
          {"contacts", f.contacts},
          {"coverage_curve_area_percent", optionalValue(f.coverageAreaPercent, 2, exact)},
          {"coverage_over_time",
           {{"interval_s", std::llround(RoomWorld::kCoverageInterval)},
            {"coverage_percent", std::move(coverage)}}}};
}

nlohmann::json roomJson(const RoomRun& run, double duration) {
  const RoomWorld& w = run.world;
  const RoomMap& map = w.map();
  const SimulationResult& r = run.result;
  // Positions are written in the frame of the map's file.
  auto pose = [&map](const Pose& roomPose) { return poseJson(toFileFrame(map, roomPose)); };
  nlohmann::json milestones = nlohmann::json::object();
  for (std::size_t m = 0; m < RoomWorld::kMilestones.size(); ++m) {
    const double t = w.counters().milestoneTimes[m];
    milestones[std::to_string(static_cast<int>(std::lround(100 * RoomWorld::kMilestones[m])))] =
        t < 0 ? nlohmann::json(nullptr) : nlohmann::json(rounded(t, 3));
  }
  nlohmann::json poses = nlohmann::json::array();
  for (const auto& sample : run.poses) {
    auto entry = pose(sample.pose);
    entry["time_s"] = rounded(sample.time, 3);
    poses.push_back(std::move(entry));
  }
  const auto dust = dustRemovedPercent(w);
  nlohmann::json document = {
      {"version", DUSTWICK_VERSION},
      {"map",
       {{"file", map.source},
        {"name", map.name},
        {"columns", map.columns},
        {"rows", map.rows},
        {"cell_size_m", map.cellSize}}},
      {"robot", robotJson(run.params)},
      {"duration_s", duration},
      {"summary",
       {{"outcome", outcomeWord(r)},
        {"end_time_s", rounded(r.endTime, 3)},
        {"end_pose", pose(w.pose())},
        {"coverage_percent", rounded(100 * w.counters().coverage(), 2)},
        {"reachable_floor_m2", rounded(reachableArea(w), 4)},
        {"dust_removed_percent",
         dust ? nlohmann::json(rounded(*dust, 2)) : nlohmann::json(nullptr)},
        {"forward_distance_m", rounded(w.counters().forwardDistance, 3)},
        {"backward_distance_m", rounded(w.counters().backwardDistance, 3)},
        {"pushing_s", rounded(w.counters().pushingTime, 3)},
        {"turns_left", r.turnsLeft},
        {"turns_right", r.turnsRight},
        {"back_offs", r.backOffs},
        {"cycles", r.cycles},
        {"time_to_coverage_percent_s", milestones}}},
      {"poses", std::move(poses)},
  };
  document["summary"].update(cleaningFiguresJson(cleaningFigures(w, r.endTime, duration), false));
  document["summary"].update(areaSummaryJson(w, areaFigures(w)));
  if (map.rooms) document["map"]["rooms_file"] = map.rooms->source;
  return document;
}

}  // namespace dustwick::sim
