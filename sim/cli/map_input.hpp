#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/cli/options.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// The map at `path`, text map or occupancy grid, with the dust the settings ask for.
RoomMap loadMapFor(const Settings& s, const std::string& path);

// Where one run starts, in the room's frame: --start (given in the file's frame, refused where
// the body does not fit), a random start drawn from the seed, or none for a map that has its own
// robot. InputError for a map without a robot when neither option is given.
std::optional<Pose> chooseStart(const Settings& s, const RoomMap& map);
// The same check alone, for every map of a batch.
void requireStart(const Settings& s, const RoomMap& map);
// --start's pose in the room's frame, unchecked.
Pose givenStart(const Settings& s, const RoomMap& map);

// "X,Y,HEADING": three finite numbers, metres and degrees; InputError naming --start otherwise.
StartOption parseStartOption(const std::string& text);

// dustwick-sim export MAP --yaml OUT.yaml: writes a text map as an occupancy grid beside OUT.yaml.
int exportMap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
