/*
 * Turns the map arguments into maps and starts, with errors that say what to type instead. A bare
 * map name is looked up among the shipped rooms, found from the running program's path. Folders
 * brought in by a glob are set aside with a note, or refused with globs for their maps when
 * nothing else is left. Errors from loading a map or choosing a start come back as InputError with
 * advice on the options. The file also reads and runs the export subcommand with its own
 * hand-written argument loop.
 */
#include "sim/cli/map_input.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/help.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/maps/occupancy_export_files.hpp"
#include "sim/maps/occupancy_map.hpp"
#include "sim/run/starts.hpp"

namespace dustwick::sim {

namespace {

// Appended to NoStartError's message by both startFor and requireStartFor; the leading "; "
// continues that sentence.
const char* const kHowToStart =
    "; give --start X,Y,HEADING (metres from its origin, degrees counter-clockwise from +x) or "
    "--random-start";

// Where an installed program keeps the shipped rooms: share/dustwick/maps beside its bin/ folder,
// found from the program's own location so that a package unpacked anywhere works.
std::optional<std::filesystem::path> installedMaps() {
  std::error_code error;
  // /proc/self/exe is Linux's link to the running executable. If it can't be read, no install
  // folder is assumed and resolveMap keeps the name as given.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // E.g. /opt/dw/bin/dustwick-sim gives /opt/dw/share/dustwick/maps.
  return program.parent_path().parent_path() / "share" / "dustwick" / "maps";
}

}  // namespace

// The shipped rooms lie in two folders: the text maps in maps/, the homes (occupancy grids, their
// images and rooms) in maps/homes/, so that a glob over either picks up maps of one kind.
const char* const kShippedFolders[] = {"", "homes"};

std::string resolveMap(const std::string& given) {
  std::error_code error;
  // A name with a slash, or one that exists in the working directory, is used as given, even if a
  // shipped map has the same name.
  if (given.find('/') != std::string::npos || std::filesystem::exists(given, error)) return given;
  if (const auto maps = installedMaps()) {
    // The top folder is tried before "homes", so a name found in both resolves to the top one.
    for (const char* folder : kShippedFolders) {
      const auto shipped = *maps / folder / given;
      if (std::filesystem::is_regular_file(shipped, error))
        return shipped.lexically_normal().string();
    }
  }
  // Found nowhere: the bare name goes on to loading, and mapFor adds where it was looked for if
  // loading fails.
  return given;
}

namespace {

// "maps/homes/*.yaml": the globs that give the maps in a folder, by the endings of its files.
std::string mapGlobsIn(const std::string& folder) {
  std::string base = folder;
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  std::vector<std::string> endings;
  std::error_code error;
  // An error opening or reading the folder ends the scan quietly, leaving fewer endings or an
  // empty string.
  for (std::filesystem::directory_iterator it{folder, error}, end; !error && it != end;
       it.increment(error)) {
    const std::string ending = it->path().extension().string();
    // The extension alone is passed as if it were a path, so ".yaml" counts as an occupancy map
    // ending.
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
  // Only when every path given was a folder is this an error. With no paths at all, or some maps
  // left, mapPaths keeps just the maps and the folders wait for their notes.
  if (!maps.empty() || s.skippedFolders.empty()) {
    s.mapPaths = std::move(maps);
    return;
  }
  // Only the first folder is named in the error.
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
    // Looks in maps/ and maps/homes/ under the working directory, so running from a source tree
    // suggests the path that would work.
    const auto beside = (std::filesystem::path{"maps"} / folder / given).lexically_normal();
    if (std::filesystem::is_regular_file(beside, error)) {
      return "; no such map here: did you mean " + validUtf8(beside.string()) + "?";
    }
  }
  const auto maps = installedMaps();
  if (!maps) return "; no such map here";
  const std::string folder = validUtf8(maps->lexically_normal().string());
  // Tells a missing shipped folder apart from one that just lacks this name.
  if (!std::filesystem::is_directory(*maps, error)) {
    return "; no such map here, and no shipped maps in " + folder;
  }
  return "; no such map here or among the shipped maps in " + folder;
}

}  // namespace

RoomMap mapFor(const Settings& s, const std::string& path) {
  try {
    return loadMapFor(s, path);
  } catch (const DustForTextMapError& e) {
    throw InputError{std::string{e.what()} +
                     "; --dust and --dust-uniform are for occupancy grids (.yaml)"};
  } catch (const InputError& e) {
    // resolveMap gave back a bare name only when no shipped map has it.
    std::error_code error;
    // Uses the same test as resolveMap: only a bare name that is not a file here gets the note;
    // any other error is rethrown unchanged.
    if (path.find('/') != std::string::npos || std::filesystem::exists(path, error)) throw;
    throw InputError{e.what() + whereMapsWereLookedFor(path)};
  }
}

std::optional<Pose> startFor(const Settings& s, const RoomMap& map) {
  try {
    return chooseStart(s, map);
  } catch (const NoStartError& e) {
    throw InputError{e.what() + std::string{kHowToStart}};
  } catch (const StartDoesNotFitError& e) {
    // The message repeats the --start text as the user typed it.
    refuse("--start " + validUtf8(s.start->text) + ": " + e.what());
  }
}

void requireStartFor(const Settings& s, const RoomMap& map) {
  try {
    requireStart(s, map);
  } catch (const NoStartError& e) {
    throw InputError{e.what() + std::string{kHowToStart}};
  }
}

namespace {

// These names are the only ones offered as hints for a mistyped export option.
constexpr SubcommandOption kExportOptions[] = {
    {"--yaml", "OUT.yaml", "Write the grid's YAML to OUT.yaml, its image (and dust) beside it"},
    {"--help", "", "Print this help and exit"},
};

const SubcommandHelp kExportHelp = {
    .name = "export",
    .usage = "export MAP --yaml OUT.yaml",
    .description =
        "Writes a text map as an occupancy grid: OUT.yaml and a PGM image beside it, with its dust "
        "as a grey image where the map has dust, and prints the --start that puts the robot where "
        "the map's robot stands.",
    .options = kExportOptions};

struct ExportArguments {
  std::string mapPath, yamlPath;
  bool help = false;
};

ExportArguments readExportArguments(const std::vector<std::string>& args) {
  ExportArguments given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A final "--yaml" with no value fails the bounds test and falls through to the option
    // branches below instead of reading past the end.
    if (args[i] == "--yaml" && i + 1 < args.size()) {
      if (!given.yamlPath.empty()) refuse("export: --yaml is given twice");
      given.yamlPath = args[++i];
    } else if (args[i].starts_with("--yaml=")) {
      if (!given.yamlPath.empty()) refuse("export: --yaml is given twice");
      // substr(7) skips the seven characters of "--yaml=", so "--yaml=a.yaml" gives "a.yaml";
      // "--yaml=" alone gives an empty path.
      given.yamlPath = args[i].substr(7);
    } else if (asksForHelp(args[i])) {
      given.help = true;
      return given;
    } else if (args[i].starts_with("-") && args[i] != "-") {
      if (const auto hint = mistypedOption(kExportHelp, args[i])) refuse("export", *hint);
      refuse("export: unknown option '" + validUtf8(args[i]) +
             "'; usage: dustwick-sim export MAP --yaml OUT.yaml");
    } else if (given.mapPath.empty()) {
      given.mapPath = args[i];
    } else {
      refuse("export: one MAP at a time; usage: dustwick-sim export MAP --yaml OUT.yaml");
    }
  }
  if (given.mapPath.empty() || given.yamlPath.empty()) {
    refuse("export: usage: dustwick-sim export MAP --yaml OUT.yaml");
  }
  if (!isOccupancyMapPath(given.yamlPath)) {
    refuse("export: --yaml " + validUtf8(given.yamlPath) +
           ": the file name must end in .yaml or .yml, so that it reads back as an occupancy grid");
  }
  if (isOccupancyMapPath(given.mapPath)) {
    refuse("export: " + validUtf8(given.mapPath) +
           " is an occupancy grid already; export a text map");
  }
  return given;
}

}  // namespace

int exportMap(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const ExportArguments given = readExportArguments(args);
  // The help comes from kExportHelp; no map is loaded until the arguments pass every check in
  // readExportArguments.
  if (given.help) {
    out << subcommandHelpText(kExportHelp);
    return 0;
  }
  const RoomMap map = loadRoomMap(given.mapPath);
  const ExportedGrid written = writeOccupancyExport(map, given.yamlPath);
  // The robot's start in the grid's frame, ready to be given back.
  const GridStart start = exportedStart(map);
  std::ostringstream text;
  text << "wrote " << validUtf8(given.yamlPath) << " and " << validUtf8(written.imagePath) << " ("
       << map.columns << " x " << map.rows << " cells of " << map.cellSize << " m)\n";
  if (written.dustPath) {
    text << "dust in " << validUtf8(*written.dustPath) << ": give it with --dust\n";
  }
  text << "start: --start " << start.x << ',' << start.y << ',' << start.heading
       << " (the map's robot, in the grid's frame)\n";
  out << text.str();
  return 0;
}

}  // namespace dustwick::sim
