#include "sim/cli/map_input.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/output_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/maps/occupancy_export.hpp"
#include "sim/maps/occupancy_map.hpp"
#include "sim/run/batch.hpp"
#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

namespace {

[[noreturn]] void refuse(const std::string& what) {
  throw InputError{"dustwick-sim: " + what};
}

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kFarthest = 1e6;  // [m, deg] far beyond any map, far from overflow

}  // namespace

RoomMap loadMapFor(const Settings& s, const std::string& path) {
  try {
    return loadAnyMap(path, DustSource{.imagePath = s.dustPath, .perSquareMetre = s.dustUniform});
  } catch (const DustForTextMapError& e) {
    throw InputError{std::string{e.what()} +
                     "; --dust and --dust-uniform are for occupancy grids (.yaml)"};
  }
}

StartOption parseStartOption(const std::string& text) {
  StartOption start{.text = text};
  double* fields[] = {&start.x, &start.y, &start.heading};
  std::string_view rest = text;
  bool ok = true;
  for (std::size_t i = 0; i < 3 && ok; ++i) {
    const std::size_t comma = i < 2 ? rest.find(',') : rest.size();
    if (comma == std::string_view::npos) {
      ok = false;
      break;
    }
    const std::string_view field = rest.substr(0, comma);
    const std::optional<double> value = finiteNumber(field);
    ok = value && std::abs(*value) <= kFarthest;
    *fields[i] = value.value_or(0);
    if (i < 2) rest.remove_prefix(comma + 1);
  }
  if (!ok) {
    refuse(
        "--start: expected X,Y,HEADING, three numbers (metres, metres, degrees) such as "
        "1.5,2,90, got '" +
        validUtf8(text) + "'");
  }
  return start;
}

Pose givenStart(const Settings& s, const RoomMap& map) {
  return fromFileFrame(map.frame, {s.start->x, s.start->y, s.start->heading * kDegree});
}

void requireStart(const Settings& s, const RoomMap& map) {
  if (map.hasStart || s.start || s.randomStart) return;
  throw InputError{map.source +
                   ": an occupancy grid has no robot; give --start X,Y,HEADING (metres from its "
                   "origin, degrees counter-clockwise from +x) or --random-start"};
}

std::optional<Pose> chooseStart(const Settings& s, const RoomMap& map) {
  requireStart(s, map);
  if (s.randomStart) return randomStartPose(map, startCells(map, s.robot), s.seed);
  if (!s.start) return std::nullopt;
  const Pose pose = givenStart(s, map);
  if (discOverlapsObstacle(map, pose.x, pose.y, s.robot.radius())) {
    std::ostringstream message;
    message << "--start " << validUtf8(s.start->text) << ": the robot (" << s.robot.diameter
            << " m across) does not fit there in " << map.source;
    refuse(message.str());
  }
  return pose;
}

namespace {

// The image's name beside OUT.yaml: its stem with another ending.
std::string besideYaml(const std::string& yaml, const std::string& ending) {
  const std::size_t dot = yaml.rfind('.');
  return yaml.substr(0, dot) + ending;
}

}  // namespace

int exportMap(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  std::string mapPath, yamlPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--yaml" && i + 1 < args.size()) {
      if (!yamlPath.empty()) refuse("export: --yaml is given twice");
      yamlPath = args[++i];
    } else if (args[i].starts_with("--yaml=")) {
      if (!yamlPath.empty()) refuse("export: --yaml is given twice");
      yamlPath = args[i].substr(7);
    } else if (args[i].starts_with("-") && args[i] != "-") {
      refuse("export: unknown option '" + validUtf8(args[i]) +
             "'; usage: dustwick-sim export MAP --yaml OUT.yaml");
    } else if (mapPath.empty()) {
      mapPath = args[i];
    } else {
      refuse("export: one MAP at a time; usage: dustwick-sim export MAP --yaml OUT.yaml");
    }
  }
  if (mapPath.empty() || yamlPath.empty()) {
    refuse("export: usage: dustwick-sim export MAP --yaml OUT.yaml");
  }
  if (!isOccupancyMapPath(yamlPath)) {
    refuse("export: --yaml " + validUtf8(yamlPath) +
           ": the file name must end in .yaml or .yml, so that it reads back as an occupancy grid");
  }
  if (isOccupancyMapPath(mapPath)) {
    refuse("export: " + validUtf8(mapPath) + " is an occupancy grid already; export a text map");
  }
  const RoomMap map = loadRoomMap(mapPath);
  const std::string imagePath = besideYaml(yamlPath, ".pgm");
  const std::string dustPath = besideYaml(yamlPath, ".dust.pgm");
  const OccupancyExport grid =
      exportOccupancyGrid(map, std::filesystem::path{imagePath}.filename().string());

  // Every file is opened before any is written, so a bad path leaves nothing behind.
  OutputFile yamlFile{yamlPath}, imageFile{imagePath};
  std::optional<OutputFile> dustFile;
  if (grid.dustImage) dustFile.emplace(dustPath);
  imageFile.commit(grid.image);
  if (dustFile) dustFile->commit(*grid.dustImage);
  yamlFile.commit(grid.yaml);

  // The robot's start, in the grid's frame, ready to be given back.
  const Pose start = {(map.startColumn + 0.5) * map.cellSize,
                      map.rows * map.cellSize - (map.startRow + 0.5) * map.cellSize,
                      -map.startHeading};
  double heading = std::fmod(start.heading / kDegree, 360.0) + 0.0;  // never "-0"
  if (heading < 0) heading += 360.0;
  std::ostringstream text;
  text << "wrote " << validUtf8(yamlPath) << " and " << validUtf8(imagePath) << " (" << map.columns
       << " x " << map.rows << " cells of " << map.cellSize << " m)\n";
  if (dustFile) text << "dust in " << validUtf8(dustPath) << ": give it with --dust\n";
  text << "start: --start " << start.x << ',' << start.y << ',' << heading
       << " (the map's robot, in the grid's frame)\n";
  out << text.str();
  return 0;
}

}  // namespace dustwick::sim
