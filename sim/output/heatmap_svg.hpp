#pragma once

#include <cstdint>
#include <string>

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

// One self-contained SVG document: the room drawn as in a run's picture, every floor cell shaded
// by the fraction of the batch's runs that covered it, the cells no run covered marked apart, and
// a legend with the colour scale's ticks. `options` is the batch's command line, for the title.
std::string renderHeatmapSvg(const RoomMap& map, const CoverageTally& tally,
                             const std::string& options);

}  // namespace dustwick::sim
