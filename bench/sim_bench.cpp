// Simulated seconds per wall second, one robot on one core, for every shipped map.
//
//   build/release/dustwick_bench
//
// The counter "sim_s_per_wall_s" is how many times faster than real time the run went: the
// simulated duration divided by the wall time of one run. The map is parsed once, outside the
// timing; the room world (grid, reachability) is built inside it, as every run must.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/room_map.hpp"
#include "sim/room_run.hpp"

namespace {

using dustwick::sim::RoomMap;
using dustwick::sim::RoomRun;

constexpr double kSimulatedSeconds = 1800;  // 30 minutes

void runMap(benchmark::State& state, const RoomMap& map) {
  for (auto _ : state) {
    RoomRun run{map, {}};
    dustwick::sim::runRoom(run, {{kSimulatedSeconds}});
    benchmark::DoNotOptimize(run.world.coverage());
  }
  state.counters["sim_s_per_wall_s"] = benchmark::Counter(
      kSimulatedSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> maps;
  for (const auto& entry : std::filesystem::directory_iterator{DUSTWICK_MAPS_DIR}) {
    if (entry.path().extension() == ".map") maps.push_back(entry.path());
  }
  std::sort(maps.begin(), maps.end());
  for (const auto& path : maps) {
    auto map = std::make_shared<RoomMap>(dustwick::sim::loadRoomMap(path.string()));
    benchmark::RegisterBenchmark(("room/" + path.stem().string()).c_str(),
                                 [map](benchmark::State& s) { runMap(s, *map); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
