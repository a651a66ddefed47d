#include "sim/commands/map_files.hpp"

#include <algorithm>
#include <filesystem>

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/occupancy_map.hpp"

namespace dustwick::sim {

namespace {

// Where an installed program keeps the shipped rooms: share/dustwick/maps beside its bin/ folder,
// found from the program's own location so that a package unpacked anywhere works.
std::optional<std::filesystem::path> installedMaps() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path().parent_path() / "share" / "dustwick" / "maps";
}

}  // namespace

// The shipped rooms lie in two folders: the text maps in maps/, the homes (occupancy grids, their
// images and rooms) in maps/homes/, so that a glob over either picks up maps of one kind.
const char* const kShippedFolders[] = {"", "homes"};

std::string resolveMap(const std::string& given) {
  std::error_code error;
  if (given.find('/') != std::string::npos || std::filesystem::exists(given, error)) return given;
  if (const auto maps = installedMaps()) {
    for (const char* folder : kShippedFolders) {
      const auto shipped = *maps / folder / given;
      if (std::filesystem::is_regular_file(shipped, error))
        return shipped.lexically_normal().string();
    }
  }
  return given;
}

namespace {

// "maps/homes/*.yaml": the globs that give the maps in a folder, by the endings of its files.
std::string mapGlobsIn(const std::string& folder) {
  std::string base = folder;
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  std::vector<std::string> endings;
  std::error_code error;
  for (std::filesystem::directory_iterator it{folder, error}, end; !error && it != end;
       it.increment(error)) {
    const std::string ending = it->path().extension().string();
    const bool map = ending == ".map" || isOccupancyMapPath(ending);
    if (map && std::find(endings.begin(), endings.end(), ending) == endings.end()) {
      endings.push_back(ending);
    }
  }
  std::sort(endings.begin(), endings.end());
  std::string globs;
  for (const auto& e : endings) globs += (globs.empty() ? "" : " ") + base + "/*" + e;
  return validUtf8(globs);
}

}  // namespace

void setAsideFolders(Settings& s) {
  std::vector<std::string> maps;
  for (const auto& path : s.mapPaths) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      s.skippedFolders.push_back(path);
    } else {
      maps.push_back(path);
    }
  }
  if (!maps.empty() || s.skippedFolders.empty()) {
    s.mapPaths = std::move(maps);
    return;
  }
  const std::string& folder = s.skippedFolders.front();
  const std::string globs = mapGlobsIn(folder);
  throw InputError{validUtf8(folder) + ": a folder, not a map" +
                   (globs.empty() ? std::string{} : "; give the maps in it: " + globs)};
}

std::string skippedFolderNote(const std::string& folder) {
  const std::string globs = mapGlobsIn(folder);
  return "dustwick-sim: " + validUtf8(folder) + ": a folder, not a map; left out" +
         (globs.empty() ? std::string{} : " (its maps: " + globs + ")");
}

namespace {

// Said after a bare map name that is neither here nor shipped: where shipped rooms are looked for,
// since a name that works from one folder fails from another. In a source tree, or wherever a
// maps/ folder holds the name, that is the map meant.
std::string whereMapsWereLookedFor(const std::string& given) {
  std::error_code error;
  for (const char* folder : kShippedFolders) {
    const auto beside = (std::filesystem::path{"maps"} / folder / given).lexically_normal();
    if (std::filesystem::is_regular_file(beside, error)) {
      return "; no such map here: did you mean " + validUtf8(beside.string()) + "?";
    }
  }
  const auto maps = installedMaps();
  if (!maps) return "; no such map here";
  const std::string folder = validUtf8(maps->lexically_normal().string());
  if (!std::filesystem::is_directory(*maps, error)) {
    return "; no such map here, and no shipped maps in " + folder;
  }
  return "; no such map here or among the shipped maps in " + folder;
}

// resolveMap gave back a bare name only when no shipped map has it.
bool bareNameFoundNowhere(const std::string& path) {
  std::error_code error;
  return path.find('/') == std::string::npos && !std::filesystem::exists(path, error);
}

}  // namespace

RoomMap mapFor(const RunSettings& s, const std::string& path) {
  try {
    return loadMapFor(s, path);
  } catch (const DustForTextMapError&) {
    throw;  // the command line says which options brought the dust
  } catch (RoomsGivenAsMapError& e) {
    // The command line says how else rooms are given, before where maps were looked for.
    if (bareNameFoundNowhere(path)) e.after = whereMapsWereLookedFor(path);
    throw;
  } catch (const InputError& e) {
    if (!bareNameFoundNowhere(path)) throw;
    throw InputError{e.what() + whereMapsWereLookedFor(path)};
  }
}

}  // namespace dustwick::sim
