#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/cli/options.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// A bare map name (no folder) that is not a file here names a shipped room, if there is one.
std::string resolveMap(const std::string& given);

// A shell's glob over a folder (maps/*) brings in its subfolders too. Folders among the maps are
// moved to Settings::skippedFolders, to be left out with a note; when every map given is a folder,
// InputError: "maps/homes: a folder, not a map; give the maps in it: maps/homes/*.yaml".
void setAsideFolders(Settings& s);
// The note for a folder left out: "dustwick-sim: maps/homes: a folder, not a map; left out (its
// maps: maps/homes/*.yaml)".
std::string skippedFolderNote(const std::string& folder);

// loadMapFor, its refusal of dust options for a text map naming those options, and its refusal of
// a bare name found nowhere saying where shipped maps were looked for.
RoomMap mapFor(const Settings& s, const std::string& path);

// chooseStart and requireStart, their refusals naming the options that set a start.
std::optional<Pose> startFor(const Settings& s, const RoomMap& map);
void requireStartFor(const Settings& s, const RoomMap& map);

// dustwick-sim export MAP --yaml OUT.yaml: writes a text map as an occupancy grid beside OUT.yaml.
int exportMap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
