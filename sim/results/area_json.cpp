/*
 * Converts the edge floor's and the rooms' coverage figures between AreaFigures, AreaEntry and
 * JSON. areaEntry works out exact percentages, and addAreaRecord writes them unrounded into a
 * batch run's record. areaEntryOf reads that record back. areaSummaryJson writes the single run's
 * summary, rounded and with floor areas added. Room lists keep the order of figures.rooms
 * throughout.
 */
#include "sim/results/area_json.hpp"

#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

namespace {

// Gives none when there is nothing to measure against; example: 30 of 120 cells gives 25.0.
std::optional<double> percentOf(std::size_t part, std::size_t whole) {
  if (whole == 0) return std::nullopt;
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// A negative decimals leaves the value unrounded, as batch records keep it, so the figures read
// back are exact.
nlohmann::json orNull(const std::optional<double>& value, int decimals = -1) {
  if (!value) return nullptr;
  return decimals < 0 ? *value : rounded(*value, decimals);
}

std::optional<double> numberOrNone(const nlohmann::json& value) {
  // A value that is neither null nor a number makes get throw the library's type_error to the
  // caller.
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

}  // namespace

AreaEntry areaEntry(const AreaFigures& figures) {
  AreaEntry e{.edgeCoveragePercent = percentOf(figures.edgeCovered, figures.edgeCells)};
  for (const auto& room : figures.rooms) {
    e.rooms.push_back({.name = room.name,
                       .firstEntered = room.firstEntry,
                       .coveragePercent = percentOf(room.coveredCells, room.reachableCells)});
  }
  return e;
}

void addAreaRecord(nlohmann::json& run, const AreaEntry& entry) {
  run["edge_coverage_percent"] = orNull(entry.edgeCoveragePercent);
  // Only a map with rooms gets a "rooms" key; areaEntryOf reads a missing key as no rooms.
  if (entry.rooms.empty()) return;
  nlohmann::json rooms = nlohmann::json::array();
  for (const auto& room : entry.rooms) {
    rooms.push_back({{"name", room.name},
                     {"entered", room.firstEntered.has_value()},
                     {"first_entered_s", orNull(room.firstEntered, 3)},
                     {"coverage_percent", orNull(room.coveragePercent)}});
  }
  run["rooms"] = std::move(rooms);
}

AreaEntry areaEntryOf(const nlohmann::json& run) {
  AreaEntry e;
  // A record without the key leaves the edge percentage at none, the same as a recorded null.
  if (run.contains("edge_coverage_percent")) {
    e.edgeCoveragePercent = numberOrNone(run.at("edge_coverage_percent"));
  }
  if (!run.contains("rooms")) return e;
  for (const auto& room : run.at("rooms")) {
    RoomEntry r{.name = room.at("name").get<std::string>(),
                .coveragePercent = numberOrNone(room.at("coverage_percent"))};
    if (room.at("entered").get<bool>()) {
      // Only the moment is rounded; a room entered at the very start is entered all the same.
      r.firstEntered = numberOrNone(room.at("first_entered_s")).value_or(0.0);
    }
    e.rooms.push_back(std::move(r));
  }
  return e;
}

nlohmann::json areaSummaryJson(const RoomWorld& world, const AreaFigures& figures) {
  // Cells are square. Example: a cellSize of 0.05 gives 0.0025 m2 per cell, so 400 cells make 1
  // m2.
  const double cellArea = world.map().cellSize * world.map().cellSize;
  const AreaEntry e = areaEntry(figures);
  nlohmann::json summary = {
      {"edge_floor_m2", rounded(static_cast<double>(figures.edgeCells) * cellArea, 4)},
      {"edge_coverage_percent", orNull(e.edgeCoveragePercent, 2)}};
  if (figures.rooms.empty()) return summary;
  nlohmann::json rooms = nlohmann::json::array();
  // e.rooms was built from figures.rooms in the same order, so index k names the same room in
  // both.
  for (std::size_t k = 0; k < figures.rooms.size(); ++k) {
    const RoomFigures& room = figures.rooms[k];
    rooms.push_back(
        {{"name", room.name},
         {"entered", room.firstEntry.has_value()},
         {"first_entered_s", orNull(room.firstEntry, 3)},
         {"coverage_percent", orNull(e.rooms[k].coveragePercent, 2)},
         {"reachable_floor_m2", rounded(static_cast<double>(room.reachableCells) * cellArea, 4)}});
  }
  summary["rooms"] = std::move(rooms);
  return summary;
}

}  // namespace dustwick::sim
