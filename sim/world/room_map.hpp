#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dustwick::sim {

// What one map character stands for.
enum class Cell : std::uint8_t { Outside, Wall, Furniture, Floor, LightDust, HeavyDust };

// A room as read from a map file: a grid of cells, row 0 at the top, and the robot's start.
// Positions in the room are in metres, x to the right and y down from the map's top-left corner;
// headings are radians clockwise from +x (0 is '>', pi/2 is 'v').
struct RoomMap {
  static constexpr int kMaxColumns = 1000;
  static constexpr int kMaxRows = 1000;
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

  Cell at(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(column)];
  }
};

// Parses map text; throws InputError with source:line:column on the first fault.
RoomMap parseRoomMap(std::string_view text, const std::string& source);
RoomMap loadRoomMap(const std::string& path);

bool isObstacle(Cell c);
// Dust on a cell at the start, in dust units.
double initialDust(Cell c);

}  // namespace dustwick::sim
