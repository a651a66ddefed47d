#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/run/run_settings.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// Where a run starts. The errors say what is wrong with the start; the caller adds how the start
// was asked for.

// The map has no robot of its own, and the settings choose no start.
class NoStartError : public InputError {
 public:
  using InputError::InputError;
};

// The body does not fit at the start the settings give, `startText` as it was given.
class StartDoesNotFitError : public InputError {
 public:
  StartDoesNotFitError(const std::string& what, const std::string& startText)
      : InputError{what}, startText{startText} {}
  std::string startText;
};

// "X,Y,HEADING": three finite numbers, metres, metres and degrees, each within a million of
// zero. InputError saying what was expected and what came otherwise.
StartOption parseStartOption(const std::string& text);

// Where one run starts, in the room's frame: the given start (StartDoesNotFitError where the
// body does not fit), a random start drawn from the seed, or none for a map that has its own
// robot.
std::optional<Pose> chooseStart(const RunSettings& s, const RoomMap& map);
// The check alone that a start can be had (NoStartError otherwise), for every map of a batch.
void requireStart(const RunSettings& s, const RoomMap& map);
// The given start's pose in the room's frame, unchecked.
Pose givenStart(const RunSettings& s, const RoomMap& map);

// The cells where the body fits with its centre on the cell's centre: the candidate start cells.
std::vector<std::pair<int, int>> startCells(const RoomMap& map, const RobotParams& params);
// A start pose drawn from the seed alone: one of `cells` and a heading in [0, 360) degrees.
// Throws InputError when there is no cell to choose from.
Pose randomStartPose(const RoomMap& map, const std::vector<std::pair<int, int>>& cells,
                     std::uint64_t seed);

}  // namespace dustwick::sim
