#include "sim/batch.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <thread>

#include "sim/input_error.hpp"
#include "sim/report.hpp"
#include "sim/room_run.hpp"

namespace dustwick::sim {

namespace {

// Start poses use their own stream, apart from the fault stream of the same seed.
constexpr std::uint64_t kStartStream = 0x5354415254504F53ull;

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

struct Spread {
  double median = 0, min = 0, max = 0;
};

std::optional<Spread> spread(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return Spread{median, values.front(), values.back()};
}

std::string show(const std::optional<Spread>& s, int decimals) {
  if (!s) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, s->median, decimals, s->min,
                decimals, s->max);
  return text;
}

RunFigures runOne(const RoomMap& map, const std::vector<std::pair<int, int>>& cells,
                  std::size_t mapIndex, std::uint64_t seed, const BatchSettings& settings) {
  std::optional<Pose> start;
  if (settings.randomStart) start = randomStartPose(map, cells, seed);
  RoomRun run{map, settings.robot, start};
  RunFigures f{.mapIndex = mapIndex, .seed = seed, .start = run.world.pose()};
  runRoom(run,
          {.simulation = {.duration = settings.duration}, .faults = settings.faults, .seed = seed});
  const RoomWorld& w = run.world;
  f.end = w.pose();
  f.stuck = run.result.stuck;
  f.endTime = run.result.endTime;
  f.coverage = w.coverage();
  if (w.initialDust() > 0) f.dustRemoved = 1.0 - w.dustLeft() / w.initialDust();
  f.backOffs = run.result.backOffs;
  f.turns = run.result.turnsLeft + run.result.turnsRight;
  f.forwardDistance = w.forwardDistance();
  f.backwardDistance = w.backwardDistance();
  return f;
}

}  // namespace

std::vector<std::pair<int, int>> startCells(const RoomMap& map, const RobotParams& params) {
  const RoomWorld probe{map, params};
  std::vector<std::pair<int, int>> cells;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (!isObstacle(map.at(c, r)) &&
          !probe.bodyOverlapsObstacle((c + 0.5) * map.cellSize, (r + 0.5) * map.cellSize)) {
        cells.emplace_back(c, r);
      }
    }
  }
  return cells;
}

Pose randomStartPose(const RoomMap& map, const std::vector<std::pair<int, int>>& cells,
                     std::uint64_t seed) {
  if (cells.empty()) throw InputError{map.source + ": no cell where the robot's body fits"};
  std::uint64_t state = seed ^ kStartStream;
  const std::uint64_t pick = splitmix64(state) % cells.size();
  const double turn = static_cast<double>(splitmix64(state) >> 11) * 0x1.0p-53;
  const auto [c, r] = cells[pick];
  return {(c + 0.5) * map.cellSize, (r + 0.5) * map.cellSize, turn * 2 * std::numbers::pi};
}

std::vector<RunFigures> runBatch(const std::vector<RoomMap>& maps, std::uint64_t firstSeed,
                                 std::uint64_t lastSeed, const BatchSettings& settings,
                                 unsigned threads,
                                 const std::function<void(std::size_t, std::size_t)>& onProgress) {
  std::vector<std::vector<std::pair<int, int>>> cells(maps.size());
  if (settings.randomStart) {
    for (std::size_t m = 0; m < maps.size(); ++m) cells[m] = startCells(maps[m], settings.robot);
  }
  const std::size_t perMap = static_cast<std::size_t>(lastSeed - firstSeed) + 1;
  const std::size_t total = maps.size() * perMap;
  std::vector<RunFigures> runs(total);
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex progressMutex;
  std::exception_ptr failure;

  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < total;) {
      const std::size_t m = i / perMap;
      try {
        runs[i] = runOne(maps[m], cells[m], m, firstSeed + i % perMap, settings);
      } catch (...) {
        const std::lock_guard lock{progressMutex};
        if (!failure) failure = std::current_exception();
        next = total;
      }
      const std::lock_guard lock{progressMutex};
      ++done;
      if (onProgress) onProgress(done, total);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return runs;
}

std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs) {
  std::string table;
  char row[256];
  std::snprintf(row, sizeof row, "%-24s %5s  %-20s  %-20s  %-14s  %s\n", "map", "runs",
                "coverage %", "dust removed %", "back-offs", "stuck");
  table += row;
  std::snprintf(row, sizeof row, "%-24s %5s  %-20s  %-20s  %-14s  %s\n", "", "", "median (min-max)",
                "median (min-max)", "median (range)", "rate");
  table += row;
  for (std::size_t m = 0; m < maps.size(); ++m) {
    std::vector<double> coverage, dust, backOffs;
    int stuck = 0, count = 0;
    for (const auto& r : runs) {
      if (r.mapIndex != m) continue;
      ++count;
      coverage.push_back(100 * r.coverage);
      if (r.dustRemoved) dust.push_back(100 * *r.dustRemoved);
      backOffs.push_back(r.backOffs);
      stuck += r.stuck ? 1 : 0;
    }
    std::string name = maps[m].source;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
      name = name.substr(slash + 1);
    }
    std::snprintf(row, sizeof row, "%-24s %5d  %-20s  %-20s  %-14s  %.0f %%\n", name.c_str(), count,
                  show(spread(coverage), 1).c_str(), show(spread(dust), 1).c_str(),
                  show(spread(backOffs), 0).c_str(), count ? 100.0 * stuck / count : 0.0);
    table += row;
  }
  return table;
}

nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSettings& settings) {
  auto pose = [](const Pose& p) {
    return nlohmann::json{{"x_m", rounded(p.x, 4)},
                          {"y_m", rounded(p.y, 4)},
                          {"heading_deg", rounded(headingDegrees(p.heading), 2)}};
  };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : runs) {
    list.push_back(
        {{"map", maps[r.mapIndex].source},
         {"seed", r.seed},
         {"start", pose(r.start)},
         {"end", pose(r.end)},
         {"outcome", r.stuck ? "stuck" : "time up"},
         {"end_time_s", rounded(r.endTime, 3)},
         {"coverage_percent", rounded(100 * r.coverage, 2)},
         {"dust_removed_percent", r.dustRemoved ? nlohmann::json(rounded(100 * *r.dustRemoved, 2))
                                                : nlohmann::json(nullptr)},
         {"back_offs", r.backOffs},
         {"turns", r.turns},
         {"forward_distance_m", rounded(r.forwardDistance, 3)},
         {"backward_distance_m", rounded(r.backwardDistance, 3)}});
  }
  nlohmann::json faults = nlohmann::json::array();
  for (const auto& f : settings.faults) faults.push_back(f.text);
  return {{"duration_s", settings.duration},
          {"random_start", settings.randomStart},
          {"faults", faults},
          {"runs", list}};
}

}  // namespace dustwick::sim
