// What a controller program costs, as seen from outside: wall time, start to exit of the program.
//
//   build/release/dustwick_bench --benchmark_filter=controller/
//
// controller/python_reference/living_room  30 simulated minutes in the living room (its own
//     start) under examples/controllers/reference.py: the built-in controller's run, spoken over
//     the protocol by a Python program. DUSTWICK_BENCH_PYTHON names another interpreter.
// controller/cpp_example/living_room  the same half hour under the compiled example
//     (examples/controllers/reference.cpp, build/release/example-controller).
// controller/round_trip/N/K  a compiled program (bench/round_trip_controller.cpp) that asks `now` N
//     times, K to a line, and ends, against a room that never changes: N = 0 is the cost of
//     starting and ending a program, N = 20000 with K = 1 the cost of one round trip, and with
//     K = 10 what a command costs when ten share one.
//
// Counters: `commands` sent per run, `exchanges` (the lines they came on: round trips) per run,
// `us_per_command` and `us_per_exchange` (wall time, the program's start and end included),
// `child_cpu_s` (CPU time of the program per run; the benchmark's own CPU column is the
// simulator's) and `sim_s_per_wall_s`.
#include "bench/controller_bench.hpp"

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/maps/room_map.hpp"
#include "sim/run/room_run.hpp"
#include "sim/world/timeline_world.hpp"

namespace dustwick::bench {

namespace {

using dustwick::sim::ControllerProgram;
using dustwick::sim::ProgramRun;

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string pythonInterpreter() {
  const char* chosen = std::getenv("DUSTWICK_BENCH_PYTHON");
  return chosen && *chosen ? chosen : DUSTWICK_PYTHON3;
}

// Wall time of the iterations so far, for the counters: the state keeps its own only for itself.
class WallTime {
 public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void reportCounters(benchmark::State& state, double commands, double exchanges, double wall,
                    double childCpu, double simulated) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["commands"] = commands / iterations;
  state.counters["exchanges"] = exchanges / iterations;
  state.counters["us_per_command"] = commands > 0 ? 1e6 * wall / commands : 0;
  state.counters["us_per_exchange"] = exchanges > 0 ? 1e6 * wall / exchanges : 0;
  state.counters["child_cpu_s"] = childCpu / iterations;
  state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}

// The living room's half hour under `command`.
void livingRoomUnder(benchmark::State& state, const sim::RoomMap& map,
                     std::vector<std::string> command, std::string name) {
  const ProgramRun program{
      .program = ControllerProgram{.command = std::move(command), .name = std::move(name)}};
  double commands = 0, exchanges = 0, simulated = 0;
  const double cpuBefore = childCpuSeconds();
  const WallTime wall;
  for (auto _ : state) {
    sim::RoomRun run{map, {}};
    sim::runRoom(run, {.simulation = {.duration = 1800, .program = program}});
    commands += static_cast<double>(run.result.programCommands);
    exchanges += static_cast<double>(run.result.programExchanges);
    simulated += run.result.endTime;
  }
  reportCounters(state, commands, exchanges, wall.seconds(), childCpuSeconds() - cpuBefore,
                 simulated);
}

void pythonReference(benchmark::State& state, const sim::RoomMap& map) {
  const std::string python = pythonInterpreter();
  if (python.empty()) {
    state.SkipWithError("no python3 interpreter");
    return;
  }
  livingRoomUnder(state, map,
                  {python, std::string{DUSTWICK_EXAMPLES_DIR} + "/controllers/reference.py"},
                  "reference.py");
}

void roundTrip(benchmark::State& state) {
  const auto count = state.range(0);
  const auto perLine = state.range(1);
  const ProgramRun program{
      .program = ControllerProgram{.command = {DUSTWICK_ROUND_TRIP_CONTROLLER,
                                               std::to_string(count), std::to_string(perLine)},
                                   .name = "round_trip_controller"}};
  double commands = 0, exchanges = 0;
  const double cpuBefore = childCpuSeconds();
  const WallTime wall;
  for (auto _ : state) {
    sim::TimelineWorld world{{}};
    const auto result = sim::simulate(world, {.duration = 1800, .program = program});
    commands += static_cast<double>(result.programCommands);
    exchanges += static_cast<double>(result.programExchanges);
  }
  reportCounters(state, commands, exchanges, wall.seconds(), childCpuSeconds() - cpuBefore, 0);
}

}  // namespace

void registerControllerBenchmarks() {
  auto livingRoom = std::make_shared<sim::RoomMap>(
      sim::loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/living_room.map"));
  benchmark::RegisterBenchmark(
      "controller/python_reference/living_room",
      [livingRoom](benchmark::State& s) { pythonReference(s, *livingRoom); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("controller/cpp_example/living_room",
                               [livingRoom](benchmark::State& s) {
                                 livingRoomUnder(s, *livingRoom, {DUSTWICK_EXAMPLE_CONTROLLER},
                                                 "example-controller");
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("controller/round_trip", roundTrip)
      ->Args({0, 1})
      ->Args({20000, 1})
      ->Args({20000, 10})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace dustwick::bench
