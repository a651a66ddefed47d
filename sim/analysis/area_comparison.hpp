#pragma once

#include "sim/analysis/comparison.hpp"
#include "sim/analysis/figure_tests.hpp"

namespace dustwick::sim {

// The figures compare tests over parts of the floor, after the map's own: the edge floor's
// coverage, and for each room both batches measured (in the order OLD lists them) the share of
// runs that entered it and its coverage. Higher is better for all three.
inline constexpr FigureInfo kEdgeFloorFigure{Figure::EdgeFloor, "edge floor %",
                                             "edge_coverage_percent", Better::Higher};
inline constexpr FigureInfo kRoomEnteredFigure{Figure::RoomEntered, "entered",
                                               "room_entered_percent", Better::Higher};
inline constexpr FigureInfo kRoomCoverageFigure{Figure::RoomCoverage, "coverage %",
                                                "room_coverage_percent", Better::Higher};

// Appends them to the map's figures.
void compareAreaFigures(MapComparison& map, const FileRuns& oldRuns, const FileRuns& newRuns);

}  // namespace dustwick::sim
