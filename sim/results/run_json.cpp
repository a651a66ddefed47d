#include "sim/results/run_json.hpp"

#include <cmath>

#include "sim/maps/map_frame.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/results/figure_values.hpp"
#include "sim/results/run_figures.hpp"
#include "sim/run/figures_of_run.hpp"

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

nlohmann::json coverageCurveJson(const std::vector<double>& overTime) {
  nlohmann::json coverage = nlohmann::json::array();
  for (const double c : overTime) coverage.push_back(c);
  return {{kCurveIntervalKey, std::llround(RoomWorld::kCoverageInterval)},
          {kCurveValuesKey, std::move(coverage)}};
}

nlohmann::json roomJson(const RoomRun& run, double duration) {
  const RoomWorld& w = run.world;
  const RoomMap& map = w.map();
  // Positions are written in the frame of the map's file.
  auto pose = [&map](const Pose& roomPose) { return poseJson(toFileFrame(map, roomPose)); };
  nlohmann::json milestones = nlohmann::json::object();
  const WorldCounters counters = w.counters();
  for (std::size_t m = 0; m < CleaningCounters::kMilestones.size(); ++m) {
    const double t = counters.milestoneTimes[m];
    milestones[std::to_string(
        static_cast<int>(std::lround(100 * CleaningCounters::kMilestones[m])))] =
        t < 0 ? nlohmann::json(nullptr) : nlohmann::json(rounded(t, 3));
  }
  nlohmann::json poses = nlohmann::json::array();
  for (const auto& sample : run.poses) {
    auto entry = pose(sample.pose);
    entry["time_s"] = rounded(sample.time, 3);
    poses.push_back(std::move(entry));
  }
  const RunFigures figures = figuresOfRun(run);
  const RunResult result{.figures = figures, .single = &run};
  nlohmann::json summary = {{kOutcomeKey, outcomeWord(runEndOf(run.result))},
                            {"end_pose", pose(w.pose())},
                            {kMilestonesKey, milestones}};
  const FigureValues values = figureValues(result, kSingleRun);
  addFigures(summary, Scope::Run, kSingleRun, values);
  addFigures(summary, Scope::EdgeFloor, kSingleRun, values);
  addRooms(summary, kSingleRun, roomValues(result, kSingleRun));
  summary[std::string{kCurveKey}] = coverageCurveJson(figures.cleaning.coverageOverTime);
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
      {"summary", std::move(summary)},
      {"poses", std::move(poses)},
  };
  if (map.rooms) document["map"]["rooms_file"] = map.rooms->source;
  return document;
}

}  // namespace dustwick::sim
