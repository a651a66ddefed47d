#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/run/batch.hpp"

namespace dustwick::sim {

// What the batch table needs of one run, in the units the table shows. A batch's JSON holds these
// values exactly, so a table worked out from several JSON files is the one a single batch over
// the same runs prints.
struct TableEntry {
  std::size_t row = 0;  // which map
  bool stuck = false;
  double coveragePercent = 0;
  std::optional<double> dustRemovedPercent;
  int backOffs = 0;
  double pushingTime = 0;  // [s]
};
TableEntry tableEntry(const RunFigures& run);

// One row per map: median and range of coverage, dust removed, back-offs and pushing time, and the
// stuck rate. `rowNames` are the maps' file names, in the order of the rows.
std::string batchTable(const std::vector<std::string>& rowNames,
                       const std::vector<TableEntry>& entries);
std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs);
// A map's name in the table: its file name without the folder.
std::string tableName(const std::string& mapPath);
// Every run's figures; `complete` is false when the batch was interrupted before all had run.
nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSettings& settings, bool complete = true);

}  // namespace dustwick::sim
