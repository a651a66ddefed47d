// Simulated seconds per wall second, one robot on one core, trace off, for every shipped map.
//
//   build/release/dustwick_bench
//
// The living room runs again as rooms_and_edges: split into four rooms, with the edge floor's and
// the rooms' figures worked out after each run, as every summary and JSON records them.
//
// The counter "sim_s_per_wall_s" is how many times faster than real time the runs went: the
// simulated time actually run (a run that ends stuck stops early) divided by the wall time. The
// map is parsed once, outside the timing; the room world (grid, reachable floor) is built inside
// it, as every run must.
//
// The process/ rows time the whole program, from starting it to its exit, as a user running one
// room does: everything before the first step and after the last one included, beside /bin/true
// for what starting any process costs on the machine. "faults" counts the page faults of one
// process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/controller_bench.hpp"
#include "bench/generated_maps.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"
#include "sim/run/starts.hpp"

namespace {

using dustwick::sim::Pose;
using dustwick::sim::RoomMap;
using dustwick::sim::RoomRun;

constexpr double kSimulatedSeconds = 1800;  // 30 minutes

// `areas`: the run's figures over parts of the floor are worked out too, as every run's summary
// and JSON record them: the edge floor, and the map's rooms where it has them.
void runMap(benchmark::State& state, const RoomMap& map, std::optional<Pose> start,
            bool areas = false) {
  double simulated = 0, driven = 0, pushing = 0;
  for (auto _ : state) {
    RoomRun run{map, {}, start};
    dustwick::sim::runRoom(run, {{kSimulatedSeconds}});
    simulated += run.result.endTime;
    driven = run.world.counters().forwardDistance + run.world.counters().backwardDistance;
    pushing = run.world.counters().pushingTime;
    benchmark::DoNotOptimize(run.world.counters().coverage());
    if (areas) benchmark::DoNotOptimize(dustwick::sim::areaFigures(run.world).edgeCovered);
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
    if (!run.result.stuck && run.world.counters().forwardDistance > 0.5 * possible) return start;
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
    reachable = world.counters().reachableCells;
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

// The living room split into four rooms of equal size, so that a run's first entries are tracked
// all through it: the robot enters them one by one, and the last perhaps never.
RoomMap livingRoomInFour(const RoomMap& map) {
  const double w = map.columns * map.cellSize, h = map.rows * map.cellSize;
  auto square = [](double x0, double y0, double x1, double y1) {
    return "[[" + std::to_string(x0) + ", " + std::to_string(y0) + "], [" + std::to_string(x1) +
           ", " + std::to_string(y0) + "], [" + std::to_string(x1) + ", " + std::to_string(y1) +
           "], [" + std::to_string(x0) + ", " + std::to_string(y1) + "]]";
  };
  const std::string yaml =
      "rooms:\n"
      "  - {name: a, polygon: " +
      square(0, 0, w / 2, h / 2) +
      "}\n"
      "  - {name: b, polygon: " +
      square(w / 2, 0, w, h / 2) +
      "}\n"
      "  - {name: c, polygon: " +
      square(0, h / 2, w / 2, h) +
      "}\n"
      "  - {name: d, polygon: " +
      square(w / 2, h / 2, w, h) + "}\n";
  RoomMap split = map;
  split.rooms = std::make_shared<const dustwick::sim::MapRooms>(
      dustwick::sim::placeRooms(dustwick::sim::parseRoomsYaml(yaml, "quarters.rooms"), map));
  return split;
}

// Runs `program` with `args` to its exit, its output to /dev/null; its resource use goes to
// `usage`.
void runProcess(const std::string& program, const std::vector<std::string>& args, rusage& usage) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error{"cannot start " + program};
  int status = 0;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error{program + " did not exit with status 0"};
  }
}

void wholeProcess(benchmark::State& state, const std::string& program,
                  const std::vector<std::string>& args) {
  long faults = 0;
  for (auto _ : state) {
    rusage usage{};
    runProcess(program, args, usage);
    faults = usage.ru_minflt + usage.ru_majflt;
  }
  state.counters["faults"] = static_cast<double>(faults);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("world/empty_1000", buildWorld, &emptyRoom1000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("world/building_4000", buildWorld, &building4000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The empty room as it is shipped (its robot gets stuck after 6.5 minutes), and from the random
  // start of seed 1, which keeps it going for the whole half hour.
  const std::string kEmptyRoom = DUSTWICK_MAPS_DIR "/empty_room.map";
  const std::vector<std::pair<std::string, std::vector<std::string>>> processes = {
      {"process/true", {}},
      {"process/version", {"--version"}},
      {"process/empty_room", {kEmptyRoom}},
      {"process/empty_room/full_30_min", {kEmptyRoom, "--random-start", "--seed", "1"}},
  };
  for (const auto& [name, args] : processes) {
    const std::string program = name == "process/true" ? "/bin/true" : DUSTWICK_SIM_BINARY;
    benchmark::RegisterBenchmark(name.c_str(), wholeProcess, program, args)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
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
    const auto start = fullLengthStart(*map);
    if (start) {
      benchmark::RegisterBenchmark(("room/" + name + "/full_30_min").c_str(),
                                   [map, start](benchmark::State& s) { runMap(s, *map, start); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    if (name != "living_room") continue;
    // The same runs with every figure a run records: the edge floor, and four rooms to enter.
    auto split = std::make_shared<RoomMap>(livingRoomInFour(*map));
    benchmark::RegisterBenchmark(
        ("room/" + name + "/rooms_and_edges").c_str(),
        [split](benchmark::State& s) { runMap(s, *split, std::nullopt, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (start) {
      benchmark::RegisterBenchmark(
          ("room/" + name + "/full_30_min/rooms_and_edges").c_str(),
          [split, start](benchmark::State& s) { runMap(s, *split, start, true); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  dustwick::bench::registerControllerBenchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
