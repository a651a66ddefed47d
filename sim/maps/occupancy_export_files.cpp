/*
 * Writes a text map's occupancy export next to the YAML path and gives its start pose in the
 * grid's frame. Every OutputFile is created before the first commit, and the YAML is committed
 * last.
 */
#include "sim/maps/occupancy_export_files.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "sim/base/output_file.hpp"
#include "sim/maps/occupancy_export.hpp"

namespace dustwick::sim {

namespace {

// The image's name beside OUT.yaml: its stem with another ending.
std::string besideYaml(const std::string& yaml, const std::string& ending) {
  // With no dot, rfind gives npos and the whole name is kept, so both map.yaml and map become
  // map.pgm.
  const std::size_t dot = yaml.rfind('.');
  return yaml.substr(0, dot) + ending;
}

}  // namespace

ExportedGrid writeOccupancyExport(const RoomMap& map, const std::string& yamlPath) {
  const std::string imagePath = besideYaml(yamlPath, ".pgm");
  const OccupancyExport grid =
      exportOccupancyGrid(map, std::filesystem::path{imagePath}.filename().string());
  ExportedGrid written{.imagePath = imagePath};
  if (grid.dustImage) written.dustPath = besideYaml(yamlPath, ".dust.pgm");

  OutputFile yamlFile{yamlPath}, imageFile{imagePath};
  std::optional<OutputFile> dustFile;
  if (written.dustPath) dustFile.emplace(*written.dustPath);
  imageFile.commit(grid.image);
  if (dustFile) dustFile->commit(*grid.dustImage);
  yamlFile.commit(grid.yaml);
  return written;
}

GridStart exportedStart(const RoomMap& map) {
  const double x = (map.startColumn + 0.5) * map.cellSize;
  // Rows count down from the top, so y is flipped: 10 rows of 0.05 m with startRow 0 give 0.475.
  const double y = map.rows * map.cellSize - (map.startRow + 0.5) * map.cellSize;
  constexpr double kDegree = std::numbers::pi / 180.0;
  // Turns clockwise radians into counter-clockwise degrees. Because fmod keeps the sign, pi/2
  // gives -90, which then wraps to 270.
  double heading = std::fmod(-map.startHeading / kDegree, 360.0) + 0.0;  // never "-0"
  if (heading < 0) heading += 360.0;
  return {x, y, heading};
}

}  // namespace dustwick::sim
