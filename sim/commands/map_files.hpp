#pragma once

#include <string>

#include "sim/commands/command_settings.hpp"
#include "sim/maps/room_map.hpp"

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

// loadMapFor, its refusal of a bare name found nowhere saying where shipped maps were looked for.
// DustForTextMapError and RoomsGivenAsMapError pass through as they are, for the caller to say
// which of its options they concern.
RoomMap mapFor(const RunSettings& s, const std::string& path);

}  // namespace dustwick::sim
