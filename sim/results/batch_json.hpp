#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/results/figure_values.hpp"
#include "sim/run/batch.hpp"

namespace dustwick::sim {

// A batch's JSON file: every run's figures and the settings that every run shares. Written here
// and read here, so that what a batch records and what merge and compare go by cannot drift apart.

// What the batch table and compare need of one run: its figures as a batch's JSON records them.
// The figures read back are exact, so a table worked out from several JSON files is the one a
// single batch over the same runs prints.
struct TableEntry {
  std::size_t row = 0;            // which map
  FigureValues values;            // the run's own and the edge floor's
  std::vector<RoomValues> rooms;  // in the order of the rooms file
  // [%] at every mark of the coverage curve; none in a file from before it was recorded
  std::optional<std::vector<double>> coverageOverTime;
  double coverage() const { return values[FigureId::Coverage].value_or(0); }
};
TableEntry tableEntry(const RunFigures& run);

// A map's name in the table: its file name without the folder.
std::string tableName(const std::string& mapPath);

// How a batch was set up, as its JSON records it: what every run shares, and how the maps' start
// and dust were given, which shape every run as much as the duration does.
struct BatchSetup {
  BatchSettings settings;
  std::optional<std::string> startText;        // the fixed start as given: "x,y,heading"
  std::optional<std::string> dustImageSha256;  // the dust image by its content, not its path
  std::optional<double> dustUniform;           // [units/m2] dust spread evenly
  std::optional<nlohmann::json> controller;    // a controller program's record (controllerRecord)
};

// A setting that batches must share for their runs to count as runs of one experiment: merge
// refuses batches that differ in one, compare names those they differ in. Every such setting is
// one row of agreedSettings(); writing, reading, merging and comparing all go by that list.
struct AgreedSetting {
  std::string_view key;   // in the batch's JSON
  std::string_view kind;  // what merge's help calls it: duration, start, dust, faults, robot...
  bool always;            // every batch records it; the others only batches where it was given
  std::optional<nlohmann::json> (*recorded)(const BatchSetup& setup);  // none: not given
};
std::span<const AgreedSetting> agreedSettings();
// The keys of the agreed settings in which two files' `settings` (as BatchFile holds them) differ,
// in the order of agreedSettings(). A setting that a file does not record counts as null: a batch
// without a fixed start has no such key, and one that records it as null says the same.
std::vector<std::string> differingSettings(const nlohmann::json& a, const nlohmann::json& b);

// Every run's figures; `complete` is false when the batch was interrupted before all had run.
nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSetup& setup, bool complete = true);
// A batch's JSON put together, as a batch or a merge of batches writes it: the agreed settings,
// the version of the dustwick-sim that made the runs, the runs' records, and what is worked out
// over them (coverageCurvesJson()).
nlohmann::json batchDocument(const nlohmann::json& settings, const std::string& version,
                             bool complete, nlohmann::json runs, nlohmann::json coverageCurves);

// The text of a batch's JSON file: indented by one space, invalid UTF-8 replaced, a final newline.
std::string batchFileText(const nlohmann::json& batch);

// One run of a batch's JSON, with the table's figures read out of its record.
struct BatchFileRun {
  std::string map;  // the map's name in the table (its file name)
  std::uint64_t seed = 0;
  TableEntry entry;  // `row` left at 0 for the reader to assign
  nlohmann::json record;
};

// A batch's JSON file, as a batch or a merge of batches writes it.
struct BatchFile {
  std::string name;         // the path, as valid UTF-8
  std::string version;      // of the dustwick-sim that wrote it
  nlohmann::json settings;  // the agreed settings the file records, by their keys
  bool complete = true;
  std::vector<BatchFileRun> runs;
};

// Reads and checks a batch's JSON, `name` being how messages call it. Throws InputError
// "<name> ..." when it is not a batch's JSON or holds a run (map and seed) twice.
BatchFile parseBatchFile(const std::string& text, const std::string& name);
// The same for the file at `path`, which messages call by its path; throws InputError also when
// the file cannot be read.
BatchFile readBatchFile(const std::string& path);

}  // namespace dustwick::sim
