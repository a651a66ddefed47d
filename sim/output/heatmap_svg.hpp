#pragma once

#include <string>

#include "sim/maps/room_map.hpp"
#include "sim/run/batch.hpp"

namespace dustwick::sim {

// One self-contained SVG document: the room drawn as in a run's picture, every floor cell shaded
// by the fraction of the batch's runs that covered it (see sim/analysis/heatmap.hpp), the cells no
// run covered marked apart, and a legend with the colour scale's ticks. `options` is the batch's
// command line, for the title.
std::string renderHeatmapSvg(const RoomMap& map, const CoverageTally& tally,
                             const std::string& options);

}  // namespace dustwick::sim
