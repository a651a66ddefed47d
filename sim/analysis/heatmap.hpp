#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/maps/room_map.hpp"
#include "sim/run/batch.hpp"

namespace dustwick::sim {

// What a floor cell shows in the heatmap of a batch's coverage.
enum class HeatClass {
  OutOfReach,    // no run's body could reach it from its start
  NeverCovered,  // reachable in some run, covered in none: a missed spot
  Partly,        // covered by some runs but not all
  EveryRun,      // covered by every run
};
HeatClass heatClass(std::uint32_t covered, std::uint32_t reachable, std::size_t runs);
// The colour band of a partly covered cell: 0 for under 10 % of the runs, ..., 9 for 90 % up to
// (not including) all of them; worked out in whole numbers, so a cell on a band's edge is never
// in doubt.
int heatBand(std::uint32_t covered, std::size_t runs);

// The class of the cell at (column, row) by the tally of the map's runs; none for a wall, a piece
// of furniture or the outside, which the heatmap leaves to the room's own drawing.
std::optional<HeatClass> heatClassAt(const RoomMap& map, const CoverageTally& tally, int column,
                                     int row);

// How many floor cells of the map fall in each class but Partly.
struct HeatCounts {
  std::size_t floor = 0;
  std::size_t outOfReach = 0;
  std::size_t neverCovered = 0;
  std::size_t everyRun = 0;
};
HeatCounts countHeatClasses(const RoomMap& map, const CoverageTally& tally);

}  // namespace dustwick::sim
