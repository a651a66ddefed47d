#include "sim/run/batch.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "sim/base/input_error.hpp"
#include "sim/run/figures_of_run.hpp"
#include "sim/run/room_run.hpp"
#include "sim/run/starts.hpp"
#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

namespace {

// Where the batch's runs lie: run i is map i / perMap, with seed firstSeed + i % perMap, so that
// results come back in map-then-seed order whatever the threads.
struct BatchOrder {
  std::uint64_t firstSeed;
  std::size_t perMap;
  std::size_t total;

  std::size_t mapOf(std::size_t i) const { return i / perMap; }
  std::uint64_t seedOf(std::size_t i) const { return firstSeed + i % perMap; }
};

// Every run's start cells, drawn from only when the seed picks the start.
std::vector<std::vector<std::pair<int, int>>> randomStartCells(const std::vector<RoomMap>& maps,
                                                               const BatchSettings& settings) {
  std::vector<std::vector<std::pair<int, int>>> cells(maps.size());
  if (settings.randomStart) {
    for (std::size_t m = 0; m < maps.size(); ++m) cells[m] = startCells(maps[m], settings.robot);
  }
  return cells;
}

RunFigures runOne(const RoomMap& map, const std::vector<std::pair<int, int>>& cells,
                  std::size_t mapIndex, std::uint64_t seed, const BatchSettings& settings,
                  const std::function<void(std::string_view)>& errorLine,
                  const std::function<void(const RoomWorld&)>& onEnd) {
  std::optional<Pose> start;
  if (settings.randomStart) start = randomStartPose(map, cells, seed);
  if (settings.start) start = settings.start;
  RoomRun run{map, settings.robot, start};
  const Pose startPose = run.world.pose();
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
  RunFigures f = figuresOfRun(run);
  f.mapIndex = mapIndex;
  f.seed = seed;
  f.start = startPose;
  if (onEnd) onEnd(run.world);
  return f;
}

// The cells each finished run covered, added to its map's tally. Runs on other threads add theirs
// one at a time.
class Tallies {
 public:
  Tallies(const std::vector<RoomMap>& maps, std::vector<CoverageTally>* tallies)
      : maps_{maps}, tallies_{tallies} {
    if (!tallies_) return;
    tallies_->assign(maps.size(), {});
    for (std::size_t m = 0; m < maps.size(); ++m) {
      const auto cellCount =
          static_cast<std::size_t>(maps[m].columns) * static_cast<std::size_t>(maps[m].rows);
      (*tallies_)[m].covered.assign(cellCount, 0);
      (*tallies_)[m].reachable.assign(cellCount, 0);
    }
  }

  // What a run of map `m` calls as it ends; nothing when no tally is kept.
  std::function<void(const RoomWorld&)> onEnd(std::size_t m) {
    if (!tallies_) return {};
    return [this, m](const RoomWorld& w) { add(m, w); };
  }

 private:
  void add(std::size_t m, const RoomWorld& w) {
    const RoomMap& map = maps_[m];
    const std::lock_guard lock{mutex_};
    CoverageTally& t = (*tallies_)[m];
    ++t.runs;
    std::size_t i = 0;
    for (int r = 0; r < map.rows; ++r) {
      for (int c = 0; c < map.columns; ++c, ++i) {
        t.covered[i] += w.isCovered(c, r) ? 1u : 0u;
        t.reachable[i] += w.isReachable(c, r) ? 1u : 0u;
      }
    }
  }

  const std::vector<RoomMap>& maps_;
  std::vector<CoverageTally>* tallies_;
  std::mutex mutex_;
};

// What the runs report as they go, one at a time: each run done, the first failure, and the
// programs' standard error, a whole line at a time so that parallel runs never mix. Progress and
// error lines go to the same stream, so they share one lock.
class BatchProgress {
 public:
  BatchProgress(std::size_t total, const std::function<void(std::size_t, std::size_t)>& onProgress,
                const BatchSettings& settings)
      : total_{total}, onProgress_{onProgress}, settings_{settings} {}

  std::function<void(std::string_view)> errorLine() {
    if (!settings_.controllerErrors) return {};
    return [this](std::string_view line) {
      const std::lock_guard lock{mutex_};
      settings_.controllerErrors(line);
    };
  }
  void failed(std::exception_ptr failure) {
    const std::lock_guard lock{mutex_};
    if (!failure_) failure_ = failure;
  }
  void runDone() {
    const std::lock_guard lock{mutex_};
    ++done_;
    if (onProgress_) onProgress_(done_, total_);
  }
  // The first failure, thrown once every run under way has finished.
  void rethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::size_t total_;
  std::size_t done_ = 0;
  const std::function<void(std::size_t, std::size_t)>& onProgress_;
  const BatchSettings& settings_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

// Runs `worker` on `threads` threads, this one among them, and waits for them all.
void onThreads(unsigned threads, const std::function<void()>& worker) {
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
}

// The runs that finished, in the batch's order.
std::vector<RunFigures> finishedRuns(const std::vector<RunFigures>& runs,
                                     const std::vector<char>& finished) {
  std::vector<RunFigures> kept;
  kept.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (finished[i]) kept.push_back(runs[i]);
  }
  return kept;
}

}  // namespace

std::vector<RunFigures> runBatch(const std::vector<RoomMap>& maps, std::uint64_t firstSeed,
                                 std::uint64_t lastSeed, const BatchSettings& settings,
                                 unsigned threads,
                                 const std::function<void(std::size_t, std::size_t)>& onProgress,
                                 const std::function<bool()>& stopRequested,
                                 std::vector<CoverageTally>* tallies) {
  const std::size_t perMap = static_cast<std::size_t>(lastSeed - firstSeed) + 1;
  const BatchOrder order{firstSeed, perMap, maps.size() * perMap};
  const auto cells = randomStartCells(maps, settings);
  Tallies tally{maps, tallies};
  BatchProgress progress{order.total, onProgress, settings};
  const auto errorLine = progress.errorLine();
  std::vector<RunFigures> runs(order.total);
  std::vector<char> finished(order.total, 0);
  std::atomic<std::size_t> next{0};
  onThreads(threads, [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < order.total;) {
      if (stopRequested && stopRequested()) {
        next = order.total;  // start no more runs; those under way finish
        break;
      }
      const std::size_t m = order.mapOf(i);
      try {
        runs[i] =
            runOne(maps[m], cells[m], m, order.seedOf(i), settings, errorLine, tally.onEnd(m));
        finished[i] = 1;
      } catch (...) {
        progress.failed(std::current_exception());
        next = order.total;  // a failed run starts no further run
      }
      progress.runDone();
    }
  });
  progress.rethrowFailure();
  return finishedRuns(runs, finished);
}

}  // namespace dustwick::sim
