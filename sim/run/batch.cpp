#include "sim/run/batch.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <thread>

#include "sim/base/input_error.hpp"
#include "sim/base/random.hpp"
#include "sim/run/room_run.hpp"
#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

namespace {

// Start poses use their own stream, apart from the fault stream of the same seed.
constexpr std::uint64_t kStartStream = 0x5354415254504F53ull;

RunFigures runOne(const RoomMap& map, const std::vector<std::pair<int, int>>& cells,
                  std::size_t mapIndex, std::uint64_t seed, const BatchSettings& settings,
                  const std::function<void(std::string_view)>& errorLine,
                  const std::function<void(const RoomWorld&)>& onEnd) {
  std::optional<Pose> start;
  if (settings.randomStart) start = randomStartPose(map, cells, seed);
  if (settings.start) start = settings.start;
  RoomRun run{map, settings.robot, start};
  RunFigures f{.mapIndex = mapIndex, .seed = seed, .start = run.world.pose()};
  RoomRunOptions options{
      .simulation = {.duration = settings.duration}, .faults = settings.faults, .seed = seed};
  if (settings.controller) {
    // One child per run, its messages and its standard error named by the run.
    options.simulation.program =
        ProgramRun{.program = *settings.controller,
                   .seed = seed,
                   .label = map.source + " seed " + std::to_string(seed) + ": ",
                   .errorLine = errorLine};
  }
  runRoom(run, options);
  const RoomWorld& w = run.world;
  f.end = w.pose();
  f.stuck = run.result.stuck;
  f.endedByController = run.result.endedByController();
  f.endTime = run.result.endTime;
  f.coverage = w.counters().coverage();
  if (w.counters().initialDust > 0) f.dustRemoved = 1.0 - w.dustLeft() / w.counters().initialDust;
  f.backOffs = run.result.backOffs;
  f.turns = run.result.turnsLeft + run.result.turnsRight;
  f.forwardDistance = w.counters().forwardDistance;
  f.backwardDistance = w.counters().backwardDistance;
  f.pushingTime = w.counters().pushingTime;
  f.cleaning = cleaningFigures(w, run.result.endTime, settings.duration);
  f.area = areaFigures(w);
  if (onEnd) onEnd(w);
  return f;
}

}  // namespace

std::vector<std::pair<int, int>> startCells(const RoomMap& map, const RobotParams& params) {
  const std::vector<float> clearance = cellClearances(map);
  const double radius = params.radius();
  std::vector<std::pair<int, int>> cells;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (isObstacle(map.at(c, r))) continue;
      const double free =
          clearance[static_cast<std::size_t>(r) * static_cast<std::size_t>(map.columns) +
                    static_cast<std::size_t>(c)];
      // The clearance is rounded to a float; near a tie the exact test decides.
      const bool fits = std::abs(free - radius) > 1e-5
                            ? free > radius
                            : !discOverlapsObstacle(map, (c + 0.5) * map.cellSize,
                                                    (r + 0.5) * map.cellSize, radius);
      if (fits) cells.emplace_back(c, r);
    }
  }
  return cells;
}

Pose randomStartPose(const RoomMap& map, const std::vector<std::pair<int, int>>& cells,
                     std::uint64_t seed) {
  if (cells.empty()) throw InputError{map.source + ": no cell where the robot's body fits"};
  SeededRandom random{seed ^ kStartStream};
  const std::uint64_t pick = random.next() % cells.size();
  const double turn = random.uniform();
  const auto [c, r] = cells[pick];
  return {(c + 0.5) * map.cellSize, (r + 0.5) * map.cellSize, turn * 2 * std::numbers::pi};
}

std::vector<RunFigures> runBatch(const std::vector<RoomMap>& maps, std::uint64_t firstSeed,
                                 std::uint64_t lastSeed, const BatchSettings& settings,
                                 unsigned threads,
                                 const std::function<void(std::size_t, std::size_t)>& onProgress,
                                 const std::function<bool()>& stopRequested,
                                 std::vector<CoverageTally>* tallies) {
  std::vector<std::vector<std::pair<int, int>>> cells(maps.size());
  if (settings.randomStart) {
    for (std::size_t m = 0; m < maps.size(); ++m) cells[m] = startCells(maps[m], settings.robot);
  }
  const std::size_t perMap = static_cast<std::size_t>(lastSeed - firstSeed) + 1;
  const std::size_t total = maps.size() * perMap;
  std::vector<RunFigures> runs(total);
  std::vector<char> finished(total, 0);
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex progressMutex;
  std::exception_ptr failure;
  std::mutex tallyMutex;
  // The programs' standard error, a whole line at a time, so that parallel runs never mix; under
  // the progress's lock, as both go to the same stream.
  std::function<void(std::string_view)> errorLine;
  if (settings.controllerErrors) {
    errorLine = [&](std::string_view line) {
      const std::lock_guard lock{progressMutex};
      settings.controllerErrors(line);
    };
  }
  if (tallies) {
    tallies->assign(maps.size(), {});
    for (std::size_t m = 0; m < maps.size(); ++m) {
      const auto cellCount =
          static_cast<std::size_t>(maps[m].columns) * static_cast<std::size_t>(maps[m].rows);
      (*tallies)[m].covered.assign(cellCount, 0);
      (*tallies)[m].reachable.assign(cellCount, 0);
    }
  }
  // Adds a finished run's cells to its map's tally.
  auto tally = [&](std::size_t m, const RoomWorld& w) {
    const RoomMap& map = maps[m];
    const std::lock_guard lock{tallyMutex};
    CoverageTally& t = (*tallies)[m];
    ++t.runs;
    std::size_t i = 0;
    for (int r = 0; r < map.rows; ++r) {
      for (int c = 0; c < map.columns; ++c, ++i) {
        t.covered[i] += w.isCovered(c, r) ? 1u : 0u;
        t.reachable[i] += w.isReachable(c, r) ? 1u : 0u;
      }
    }
  };

  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < total;) {
      if (stopRequested && stopRequested()) {
        next = total;  // start no more runs; those under way finish
        break;
      }
      const std::size_t m = i / perMap;
      try {
        std::function<void(const RoomWorld&)> onEnd;
        if (tallies) onEnd = [&](const RoomWorld& w) { tally(m, w); };
        runs[i] = runOne(maps[m], cells[m], m, firstSeed + i % perMap, settings, errorLine, onEnd);
        finished[i] = 1;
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
  std::vector<RunFigures> kept;
  kept.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    if (finished[i]) kept.push_back(runs[i]);
  }
  return kept;
}
}  // namespace dustwick::sim
