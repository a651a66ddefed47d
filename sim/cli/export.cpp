/*
 * Runs the export subcommand. Arguments are parsed against the description from exportCommand and
 * checked by requireExportable. The text map is then loaded and written as an occupancy grid
 * beside the YAML path. Last, a summary is printed naming the files written and the robot's start
 * in the grid's frame.
 */
#include "sim/cli/export.hpp"

#include <sstream>

#include "sim/base/utf8.hpp"
#include "sim/cli/option_parser.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/maps/occupancy_export_files.hpp"
#include "sim/maps/occupancy_map.hpp"

namespace dustwick::sim {

namespace {

CommandDescription exportCommand() {
  // The description takes the --start name from optionName, so the help text spells it as the
  // option table does.
  return {.command = Command::Export,
          .name = "export",
          .description =
              "Writes a text map as an occupancy grid: OUT.yaml and a PGM image beside "
              "it, with its dust as a grey image where the map has dust, and prints the " +
              optionName(Option::Start) + " that puts the robot where the map's robot stands."};
}

// The map and the file to write, checked: one text map, and a name that reads back as a grid.
void requireExportable(const OptionValues& given) {
  const std::string usage = "usage: dustwick-sim " + subcommandUsage(exportCommand());
  // Too many maps is refused before a missing one, so an extra MAP is reported even when --yaml is
  // also missing.
  if (given.mapPaths.size() > 1) refuse("export: one MAP at a time; " + usage);
  if (given.mapPaths.empty() || given.yamlPath.empty()) refuse("export: " + usage);
  if (!isOccupancyMapPath(given.yamlPath)) {
    refuse("export: " + optionName(Option::Yaml) + " " + validUtf8(given.yamlPath) +
           ": the file name must end in .yaml or .yml, so that it reads back as an occupancy grid");
  }
  // MAP must be a text map: a .yaml or .yml MAP is refused here rather than loaded.
  if (isOccupancyMapPath(given.mapPaths.front())) {
    refuse("export: " + validUtf8(given.mapPaths.front()) +
           " is an occupancy grid already; export a text map");
  }
}

}  // namespace

int exportMap(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const ParsedOptions parsed = parseOptions(exportCommand(), args);
  // Help returns 0 before any check, so asking for help needs no map and no --yaml.
  if (parsed.help) {
    out << *parsed.help;
    return 0;
  }
  const OptionValues& given = parsed.values;
  requireExportable(given);
  const RoomMap map = loadRoomMap(given.mapPaths.front());
  const ExportedGrid written = writeOccupancyExport(map, given.yamlPath);
  // The robot's start in the grid's frame, ready to be given back.
  const GridStart start = exportedStart(map);
  // The summary is built in a string stream and written in one piece, so if loading or writing
  // throws, nothing has reached out.
  std::ostringstream text;
  text << "wrote " << validUtf8(given.yamlPath) << " and " << validUtf8(written.imagePath) << " ("
       << map.columns << " x " << map.rows << " cells of " << map.cellSize << " m)\n";
  if (written.dustPath) {
    text << "dust in " << validUtf8(*written.dustPath) << ": give it with "
         << optionName(Option::Dust) << "\n";
  }
  text << "start: " << optionName(Option::Start) << " " << start.x << ',' << start.y << ','
       << start.heading << " (the map's robot, in the grid's frame)\n";
  out << text.str();
  return 0;
}

}  // namespace dustwick::sim
