#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/maps/room_map.hpp"
#include "sim/program/program_controller.hpp"
#include "sim/run/cleaning_figures.hpp"
#include "sim/world/area_figures.hpp"
#include "sim/world/faults.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// What every run of a batch shares.
struct BatchSettings {
  RobotParams robot;
  double duration = 1800;  // [s]
  std::vector<SensorFault> faults;
  bool randomStart = false;
  std::optional<Pose> start;  // every run's start, in the room's frame, when given
  // A controller program in place of the built-in controller: one child process per run.
  std::optional<ControllerProgram> controller;
  // Each line the programs write to their standard error, with "MAP seed N: " in front; called
  // from any thread, one call at a time, never at the same time as runBatch's onProgress.
  std::function<void(std::string_view line)> controllerErrors;
};

// The figures of one run, as the batch table and its JSON need them.
struct RunFigures {
  std::size_t mapIndex = 0;
  std::uint64_t seed = 0;
  Pose start;
  Pose end;
  bool stuck = false;
  bool endedByController = false;     // a controller program ended the run, without giving up
  double endTime = 0;                 // [s]
  double coverage = 0;                // [0..1]
  std::optional<double> dustRemoved;  // [0..1], none in a room without dust
  int backOffs = 0;
  int turns = 0;
  double forwardDistance = 0;         // [m]
  double backwardDistance = 0;        // [m]
  double pushingTime = 0;             // [s] held against an obstacle while driving
  double stalledTime = 0;             // [s] in stalls: a minute or more without getting anywhere
  std::optional<double> wedgedSince;  // [s] when the stall the run ended in began; none if not
  CleaningFigures cleaning;  // passes, path per area, rotation, contacts, coverage over time
  AreaFigures area;          // the edge floor and the map's rooms
};

// How often each cell of one map was covered over the runs of a batch, for a picture of the
// spots the robot misses. Per map cell (column, row), row-major: the runs that covered it, and
// the runs from whose start the body could reach it at all. Sums of whole counts, so the same
// whatever the number of threads or the order in which runs finish.
struct CoverageTally {
  std::size_t runs = 0;
  std::vector<std::uint32_t> covered;
  std::vector<std::uint32_t> reachable;
};

// Runs every map with every seed in [firstSeed, lastSeed] on `threads` threads, each run with its
// own world, clock and controller. The results come back in map-then-seed order whatever the
// number of threads. Once `stopRequested` answers true no further run starts, and only the runs
// that finished come back. `onProgress(done, total)` is called after every run, from any thread,
// one call at a time. With `tallies`, it is resized to one per map and counts the cells every
// finished run covered. A run that fails (a controller program refused, for one) starts no further
// run; the first failure is thrown once the runs under way have finished.
std::vector<RunFigures> runBatch(const std::vector<RoomMap>& maps, std::uint64_t firstSeed,
                                 std::uint64_t lastSeed, const BatchSettings& settings,
                                 unsigned threads,
                                 const std::function<void(std::size_t, std::size_t)>& onProgress,
                                 const std::function<bool()>& stopRequested = {},
                                 std::vector<CoverageTally>* tallies = nullptr);

}  // namespace dustwick::sim
