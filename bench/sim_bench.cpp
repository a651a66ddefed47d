// Simulated seconds per wall second, one robot on one core, trace off, for every shipped map.
//
//   build/release/dustwick_bench
//
// The counter "sim_s_per_wall_s" is how many times faster than real time the runs went: the
// simulated time actually run (a run that ends stuck stops early) divided by the wall time. The
// map is parsed once, outside the timing; the room world (grid, reachable floor) is built inside
// it, as every run must.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/controller_bench.hpp"
#include "bench/generated_maps.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"

namespace {

using dustwick::sim::Pose;
using dustwick::sim::RoomMap;
using dustwick::sim::RoomRun;

constexpr double kSimulatedSeconds = 1800;  // 30 minutes

void runMap(benchmark::State& state, const RoomMap& map, std::optional<Pose> start) {
  double simulated = 0, driven = 0, pushing = 0;
  for (auto _ : state) {
    RoomRun run{map, {}, start};
    dustwick::sim::runRoom(run, {{kSimulatedSeconds}});
    simulated += run.result.endTime;
    driven = run.world.forwardDistance() + run.world.backwardDistance();
    pushing = run.world.pushingTime();
    benchmark::DoNotOptimize(run.world.coverage());
  }
  state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
  // What the timed run did, so that a row is known to time a robot that kept moving.
  state.counters["sim_s"] = simulated / static_cast<double>(state.iterations());
  state.counters["driven_m"] = driven;
  state.counters["pushing_s"] = pushing;
}

// The first seed whose random start keeps the robot going for the whole 30 minutes, driving at
// least half the distance its forward speed allows, so that the benchmark times a full half hour
// of motion in the room (not a robot spinning or held in place); none if no seed up to 100 does.
std::optional<Pose> fullLengthStart(const RoomMap& map) {
  const auto cells = dustwick::sim::startCells(map, {});
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    const Pose start = dustwick::sim::randomStartPose(map, cells, seed);
    RoomRun run{map, {}, start};
    dustwick::sim::runRoom(run, {{kSimulatedSeconds}});
    const double possible = kSimulatedSeconds * dustwick::sim::RobotParams{}.forwardSpeed;
    if (!run.result.stuck && run.world.forwardDistance() > 0.5 * possible) return start;
  }
  return std::nullopt;
}

// Building the world a run starts from (its grids, the clearance and the reachable floor) on a
// generated map, made once outside the timing.
void buildWorld(benchmark::State& state, const RoomMap& (*map)()) {
  const RoomMap& m = (*map)();
  std::size_t reachable = 0;
  for (auto _ : state) {
    const dustwick::sim::RoomWorld world{m, {}};
    reachable = world.reachableCells();
    benchmark::DoNotOptimize(reachable);
  }
  state.counters["cells"] = static_cast<double>(m.columns) * m.rows;
  state.counters["reachable_cells"] = static_cast<double>(reachable);
}
const RoomMap& emptyRoom1000() {
  static const RoomMap map = dustwick::bench::emptySquareMap(1000);
  return map;
}
const RoomMap& building4000() {
  static const RoomMap map = dustwick::bench::buildingMap(4000, 1);
  return map;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("world/empty_1000", buildWorld, &emptyRoom1000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("world/building_4000", buildWorld, &building4000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  std::vector<std::filesystem::path> maps;
  for (const auto& entry : std::filesystem::directory_iterator{DUSTWICK_MAPS_DIR}) {
    if (entry.path().extension() == ".map") maps.push_back(entry.path());
  }
  std::sort(maps.begin(), maps.end());
  for (const auto& path : maps) {
    auto map = std::make_shared<RoomMap>(dustwick::sim::loadRoomMap(path.string()));
    const std::string name = path.stem().string();
    benchmark::RegisterBenchmark(("room/" + name).c_str(),
                                 [map](benchmark::State& s) { runMap(s, *map, std::nullopt); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (const auto start = fullLengthStart(*map)) {
      benchmark::RegisterBenchmark(("room/" + name + "/full_30_min").c_str(),
                                   [map, start](benchmark::State& s) { runMap(s, *map, start); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  dustwick::bench::registerControllerBenchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
