#include "sim/analysis/area_comparison.hpp"

#include <algorithm>
#include <string>

namespace dustwick::sim {

namespace {

const RoomEntry* roomOf(const BatchFileRun& run, const std::string& name) {
  for (const auto& room : run.entry.area.rooms) {
    if (room.name == name) return &room;
  }
  return nullptr;
}

// The rooms of the runs, each once, in the order the runs list them.
std::vector<std::string> roomNames(const FileRuns& runs) {
  std::vector<std::string> names;
  for (const auto* r : runs) {
    for (const auto& room : r->entry.area.rooms) {
      if (std::find(names.begin(), names.end(), room.name) == names.end()) {
        names.push_back(room.name);
      }
    }
  }
  return names;
}

}  // namespace

void compareAreaFigures(MapComparison& map, const FileRuns& oldRuns, const FileRuns& newRuns) {
  map.figures.push_back(
      compareValues(kEdgeFloorFigure, oldRuns, newRuns, map.paired,
                    [](const BatchFileRun& r) { return r.entry.area.edgeCoveragePercent; }));
  const std::vector<std::string> newNames = roomNames(newRuns);
  for (const std::string& name : roomNames(oldRuns)) {
    if (std::find(newNames.begin(), newNames.end(), name) == newNames.end()) continue;
    FigureComparison entered = compareShares(kRoomEnteredFigure, oldRuns, newRuns, map.paired,
                                             [&name](const BatchFileRun& r) -> std::optional<bool> {
                                               const RoomEntry* room = roomOf(r, name);
                                               if (!room) return std::nullopt;
                                               return room->firstEntered.has_value();
                                             });
    entered.room = name;
    map.figures.push_back(std::move(entered));
    FigureComparison coverage =
        compareValues(kRoomCoverageFigure, oldRuns, newRuns, map.paired,
                      [&name](const BatchFileRun& r) -> std::optional<double> {
                        const RoomEntry* room = roomOf(r, name);
                        if (!room) return std::nullopt;
                        return room->coveragePercent;
                      });
    coverage.room = name;
    map.figures.push_back(std::move(coverage));
  }
}

}  // namespace dustwick::sim
