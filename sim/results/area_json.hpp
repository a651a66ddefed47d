#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/world/area_figures.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// The edge floor's and the rooms' figures as the JSON files record them, and as the batch table
// and compare read them back. Fields with their units in their names, as the other figures.

// One room in one run.
struct RoomEntry {
  std::string name;
  std::optional<double> firstEntered;     // [s], none: never entered
  std::optional<double> coveragePercent;  // [%] of its reachable floor; none: none reachable
};
// What a batch's table and compare need of one run. The percentages are exact, so that merged
// files give the table of one batch.
struct AreaEntry {
  std::optional<double> edgeCoveragePercent;  // [%]; none in a file that does not record it
  std::vector<RoomEntry> rooms;               // in the order of the rooms file
};
AreaEntry areaEntry(const AreaFigures& figures);

// Adds a batch run's area figures to its record: "edge_coverage_percent", and "rooms" for a map
// with rooms, each {"name", "entered", "first_entered_s", "coverage_percent"}.
void addAreaRecord(nlohmann::json& run, const AreaEntry& entry);
// Reads them back; a record without them (an older file) gives none.
AreaEntry areaEntryOf(const nlohmann::json& run);

// The single run's summary fields: "edge_floor_m2", "edge_coverage_percent" and, for a map with
// rooms, "rooms": each {"name", "entered", "first_entered_s", "coverage_percent",
// "reachable_floor_m2"}; rounded as the summary's other figures.
nlohmann::json areaSummaryJson(const RoomWorld& world, const AreaFigures& figures);

}  // namespace dustwick::sim
