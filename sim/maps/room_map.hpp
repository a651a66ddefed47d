#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {

struct MapRooms;  // sim/maps/rooms_file.hpp

// What one map character stands for.
enum class Cell : std::uint8_t { Outside, Wall, Furniture, Floor, LightDust, HeavyDust };

// Where the room's frame lies in the frame of the file the map came from. A room position (x, y)
// is (x, -y) from `x`, `y` along axes turned by `yaw` when `yUp`, else (x, y): a text map's frame
// is the room's own (all zero), an occupancy grid's has y up and its origin where the file says.
struct MapFrame {
  double x = 0;    // [m] the room's top-left corner, in the file's frame
  double y = 0;    // [m]
  double yaw = 0;  // [rad] the room's +x axis in the file's frame
  bool yUp = false;
};

// A room as read from a map file: a grid of cells, row 0 at the top, and the robot's start.
// Positions in the room are in metres, x to the right and y down from the map's top-left corner;
// headings are radians clockwise from +x (0 is '>', pi/2 is 'v').
struct RoomMap {
  // A house of 400 m x 400 m at 5 cm: the world is built in time and memory linear in the cells
  // (see reachable_floor.hpp), and rows * columns stays far from overflowing an int.
  static constexpr int kMaxColumns = 8192;
  static constexpr int kMaxRows = 8192;
  static constexpr double kDefaultCellSize = 0.05;  // [m]
  static constexpr double kMinCellSize = 0.01;      // [m]
  static constexpr double kMaxCellSize = 1.0;       // [m]

  std::string source;                  // file name, for messages
  std::string name;                    // from "@name", else the file name
  double cellSize = kDefaultCellSize;  // [m] edge of one square cell
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;  // rows * columns, row-major; short rows are padded with Outside

  int startColumn = 0;  // cell of the robot's start
  int startRow = 0;
  double startHeading = 0;  // [rad]
  int startLine = 0;        // where the start mark stands in the file (1-based), for messages
  int startTextColumn = 0;
  // False for a map that carries no robot (an occupancy grid): the run needs a start from outside.
  bool hasStart = true;

  // Dust per cell at the start [dust units], row-major; empty: from the cells' kinds.
  std::vector<float> dust;
  // Files read besides `source` to build the map (an occupancy grid's image, a dust image), so
  // that a recorded run can check that none of them has changed.
  std::vector<std::string> inputFiles;
  // How positions in the room relate to the frame of the file it came from; see MapFrame.
  MapFrame frame;
  // The map's named rooms, when a rooms file gives them; shared by every world built from the map.
  std::shared_ptr<const MapRooms> rooms;

  Cell at(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(column)];
  }
};

// Parses map text; throws InputError with source:line:column on the first fault.
RoomMap parseRoomMap(std::string_view text, const std::string& source);
// Reads the map file at `path`. A map's rooms file (NAME.rooms) is refused with
// RoomsGivenAsMapError, an image with InputError naming the YAML file beside it.
RoomMap loadRoomMap(const std::string& path);

// A map's rooms given where a map was expected. The message says which map finds them beside it,
// when one is there (`mapBeside`); otherwise the caller may add how else rooms are given, and then
// `after`, what a caller further out said of the file.
class RoomsGivenAsMapError : public InputError {
 public:
  RoomsGivenAsMapError(const std::string& what, bool mapBeside)
      : InputError{what}, mapBeside{mapBeside} {}
  bool mapBeside;
  std::string after;
};

// Inline: building the world asks this of every cell several times.
inline bool isObstacle(Cell c) {
  return c == Cell::Outside || c == Cell::Wall || c == Cell::Furniture;
}
// Dust on a cell at the start, in dust units.
double initialDust(Cell c);
// Dust on the map's cell (column, row) at the start, in dust units: from `dust` when the map has
// it, else from the cell's kind.
double initialDust(const RoomMap& map, int column, int row);

}  // namespace dustwick::sim
