#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/maps/room_map.hpp"
#include "sim/world/zeroed_grid.hpp"

namespace dustwick::sim {

// The room as cells: the map laid out with a margin of obstacle cells around it, wider than the
// body and the sensors' reach, so that no query near the edge needs a bounds check.
//
// It is the one owner of what blocks the body. Motion gathers its faces and corners from these
// cells and counts free travel from their clearance, the sensors look for them, and the cleaner
// leaves them alone; nothing else reads the map's obstacles during a run. An obstacle that changes
// during a run (a door that shuts, a chair moved between runs, a person walking) belongs here: it
// changes the blocked cells and their clearance through this class, and the motion then drops the
// faces and free travel it counted from the old ones. A run in which no obstacle changes reads
// the same cells throughout.
class RoomGrid {
 public:
  // `margin` cells of obstacle on every side; `clearance` [m] per padded cell, laid out as the
  // grid is (see FloorAnalysis), from each cell centre to the nearest obstacle.
  RoomGrid(const RoomMap& map, int margin, ZeroedGrid<float> clearance);

  const RoomMap& map() const { return map_; }
  double cellSize() const { return cell_; }  // [m]
  int margin() const { return margin_; }     // [cells]
  int stride() const { return stride_; }     // [cells] per padded row
  std::size_t size() const { return blocked_.size(); }

  // The padded index of the map's cell (column, row); the margin lies at negative indices and
  // beyond the map's size.
  std::size_t index(int column, int row) const {
    return static_cast<std::size_t>(row + margin_) * static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>(column + margin_);
  }
  // The padded cell holding (x, y) [m], clamped to the padded grid.
  std::size_t indexAt(double x, double y) const {
    return index(
        std::clamp(static_cast<int>(std::floor(x / cell_)), -margin_, map_.columns + margin_ - 1),
        std::clamp(static_cast<int>(std::floor(y / cell_)), -margin_, map_.rows + margin_ - 1));
  }
  // The padded cell holding (x, y) [m], or none beyond the margin: only a body that started
  // inside an obstacle ever gets there, and everything there counts as obstacle.
  std::optional<std::size_t> paddedCell(double x, double y) const {
    const double column = (x + marginWidth_) * perCell_, row = (y + marginWidth_) * perCell_;
    if (!(column >= 0 && row >= 0 && column < stride_ && row < paddedRows_)) return std::nullopt;
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>(column);
  }
  // The padded cell holding (x, y) [m], for a point known to lie within the margin: as
  // paddedCell(), without its bounds check.
  std::size_t cellInMargin(double x, double y) const {
    return static_cast<std::size_t>((y + marginWidth_) * perCell_) *
               static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>((x + marginWidth_) * perCell_);
  }
  // [m] from the padded cell's centre to the grid's origin corner, per axis: the inverse of
  // paddedCell() for the cell's centre.
  double centreX(std::size_t cell) const {
    return (static_cast<double>(cell % static_cast<std::size_t>(stride_)) + 0.5) * cell_ -
           marginWidth_;
  }
  double centreY(std::size_t cell) const {
    return (static_cast<double>(cell / static_cast<std::size_t>(stride_)) + 0.5) * cell_ -
           marginWidth_;
  }

  bool blocked(std::size_t cell) const { return blocked_[cell] != 0; }
  bool obstacleAt(double x, double y) const {
    const auto cell = paddedCell(x, y);
    return !cell || blocked_[*cell] != 0;
  }
  // The blocked cells, row-major over the padded grid, for scans that walk many of them.
  const std::uint8_t* blockedCells() const { return blocked_.data(); }
  // The same with the grid's layout, to be kept by a loop over many cells in its own object, so
  // that what it reads at every cell is not behind a reference to the grid.
  struct CellsView {
    const std::uint8_t* blocked;
    int margin;
    int stride;
    std::size_t index(int column, int row) const {
      return static_cast<std::size_t>(row + margin) * static_cast<std::size_t>(stride) +
             static_cast<std::size_t>(column + margin);
    }
  };
  CellsView cellsView() const { return {blocked_.data(), margin_, stride_}; }

  // [m] from the padded cell's centre to the nearest obstacle.
  float cellClearance(std::size_t cell) const { return clearance_[cell]; }
  // [m] a lower bound of the distance from any point of the padded cell to the nearest obstacle:
  // the clearance of its centre, less the farthest any point of the cell lies from it.
  double cellLeastClearance(std::size_t cell) const { return clearance_[cell] - halfDiagonal_; }
  // [m] a lower bound of the distance from (x, y) to the nearest obstacle; negative beyond the
  // margin.
  double clearanceAt(double x, double y) const;
  // True when a disc of `radius` [m] centred at (x, y) [m] overlaps an obstacle.
  bool discOverlapsObstacle(double x, double y, double radius) const;

 private:
  RoomMap map_;
  double cell_;          // [m]
  int margin_;           // [cells]
  int stride_;           // [cells]
  int paddedRows_;       // [cells]
  double marginWidth_;   // [m]
  double perCell_;       // [1/m] cells per metre
  double halfDiagonal_;  // [m] from a cell's centre to its corners
  ZeroedGrid<std::uint8_t> blocked_;
  ZeroedGrid<float> clearance_;  // [m]
};

}  // namespace dustwick::sim
