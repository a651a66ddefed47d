#pragma once

#include <string>

#include "sim/output/svg_frame.hpp"
#include "sim/run/room_run.hpp"

namespace dustwick::sim::svg {

// Parts of the floor drawn over a room: the edge floor in a run's picture on request, and the
// rooms' outlines in a batch's heatmap. Only the pictures (svg.cpp, heatmap_svg.cpp) include this.

inline constexpr const char* kEdgeCleanedColour = "#1b9e77";
inline constexpr const char* kEdgeMissedColour = "#e7298a";

// The edge floor's cells (see isEdgeCell), cleaned ones and missed ones in their colours.
std::string edgeCells(const RoomWorld& world, const RoomFrame& frame);
// The title line that goes with them: "edge floor 13.7 % cleaned (2.94 m2 along walls and
// furniture)".
std::string edgeTitle(const RoomWorld& world);
// Their two swatches, on a line of their own beneath the legend whose last baseline is `y`; `y`
// ends below it.
std::string edgeLegend(double pageWidth, double& y);

// Each room's outline, dashed, with its name inside; nothing for a map without rooms.
std::string roomOutlines(const RoomMap& map, const RoomFrame& frame);
// The legend item for them, flowed on: "- - rooms (FILE)".
std::string roomsLegendItem(const RoomMap& map, LegendFlow& flow);

}  // namespace dustwick::sim::svg
