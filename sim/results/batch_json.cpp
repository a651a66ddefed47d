#include "sim/results/batch_json.hpp"

#include <set>
#include <utility>

#include "sim/base/input_error.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/results/coverage_curve.hpp"
#include "sim/results/run_figures.hpp"
#include "sim/results/run_json.hpp"

namespace dustwick::sim {

namespace {

constexpr std::size_t kMaxBatchJsonBytes = std::size_t{1} << 30;

std::optional<nlohmann::json> given(const auto& value) {
  if (!value) return std::nullopt;
  return nlohmann::json(*value);
}

// In the order compare names them. Add a row here, and give BatchSetup what it records, for
// another setting that batches must share.
constexpr AgreedSetting kAgreedSettings[] = {
    {"duration_s", "duration", true,
     [](const BatchSetup& s) { return std::optional{nlohmann::json(s.settings.duration)}; }},
    {"random_start", "start", true,
     [](const BatchSetup& s) { return std::optional{nlohmann::json(s.settings.randomStart)}; }},
    {"start", "start", false, [](const BatchSetup& s) { return given(s.startText); }},
    {"dust_image_sha256", "dust", false,
     [](const BatchSetup& s) { return given(s.dustImageSha256); }},
    {"dust_uniform_per_m2", "dust", false,
     [](const BatchSetup& s) { return given(s.dustUniform); }},
    {"faults", "faults", true,
     [](const BatchSetup& s) {
       nlohmann::json faults = nlohmann::json::array();
       for (const auto& f : s.settings.faults) faults.push_back(f.text);
       return std::optional{faults};
     }},
    {"robot", "robot", true,
     [](const BatchSetup& s) { return std::optional{robotJson(s.settings.robot)}; }},
    // Only a program is recorded: the built-in controller's batches keep the files they had.
    {"controller", "controller", false, [](const BatchSetup& s) { return s.controller; }},
};

nlohmann::json runJson(const RoomMap& map, const RunFigures& r) {
  const TableEntry e = tableEntry(r);
  nlohmann::json run = {
      {"map", map.source},
      {"seed", r.seed},
      // Positions are written in the frame of the map's file.
      {"start", poseJson(toFileFrame(map, r.start))},
      {"end", poseJson(toFileFrame(map, r.end))},
      {"outcome", r.stuck               ? "stuck"
                  : r.endedByController ? "ended"
                                        : "time up"},
      {"end_time_s", rounded(r.endTime, 3)},
      // The table's figures are kept exact, so that merged files give the same table.
      {"coverage_percent", e.coveragePercent},
      {"dust_removed_percent",
       e.dustRemovedPercent ? nlohmann::json(*e.dustRemovedPercent) : nlohmann::json(nullptr)},
      {"back_offs", r.backOffs},
      {"turns", r.turns},
      {"forward_distance_m", rounded(r.forwardDistance, 3)},
      {"backward_distance_m", rounded(r.backwardDistance, 3)},
      {"pushing_s", e.pushingTime}};
  run.update(cleaningFiguresJson(r.cleaning, true));
  addAreaRecord(run, e.area);
  return run;
}

nlohmann::json recordedSettings(const BatchSetup& setup) {
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& setting : kAgreedSettings) {
    if (auto value = setting.recorded(setup)) settings[setting.key] = std::move(*value);
  }
  return settings;
}

// The agreed settings a file records. One that every batch records must be there.
nlohmann::json settingsOf(const nlohmann::json& batch) {
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& setting : kAgreedSettings) {
    const std::string key{setting.key};
    if (setting.always || batch.contains(key)) settings[key] = batch.at(key);
  }
  return settings;
}

BatchFileRun runOf(const nlohmann::json& run) {
  BatchFileRun r{.map = tableName(run.at("map").get<std::string>()),
                 .seed = run.at("seed").get<std::uint64_t>(),
                 .entry = {.stuck = run.at("outcome") == "stuck",
                           .coveragePercent = run.at("coverage_percent").get<double>(),
                           .backOffs = run.at("back_offs").get<int>(),
                           .pushingTime = run.at("pushing_s").get<double>(),
                           .cleaning = cleaningFiguresOf(run)},
                 .record = run};
  if (!run.at("dust_removed_percent").is_null()) {
    r.entry.dustRemovedPercent = run.at("dust_removed_percent").get<double>();
  }
  r.entry.area = areaEntryOf(run);
  return r;
}

}  // namespace

TableEntry tableEntry(const RunFigures& run) {
  TableEntry e{.row = run.mapIndex,
               .stuck = run.stuck,
               .coveragePercent = 100 * run.coverage,
               .backOffs = run.backOffs,
               .pushingTime = run.pushingTime,
               .cleaning = run.cleaning,
               .area = areaEntry(run.area)};
  if (run.dustRemoved) e.dustRemovedPercent = 100 * *run.dustRemoved;
  return e;
}

std::string tableName(const std::string& mapPath) {
  const auto slash = mapPath.find_last_of('/');
  return slash == std::string::npos ? mapPath : mapPath.substr(slash + 1);
}

std::span<const AgreedSetting> agreedSettings() {
  return kAgreedSettings;
}

nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSetup& setup, bool complete) {
  nlohmann::json list = nlohmann::json::array();
  std::vector<TableEntry> entries;
  for (const auto& r : runs) {
    list.push_back(runJson(maps[r.mapIndex], r));
    entries.push_back(tableEntry(r));
  }
  std::vector<std::string> names;
  for (const auto& map : maps) names.push_back(tableName(map.source));
  return batchDocument(recordedSettings(setup), DUSTWICK_VERSION, complete, std::move(list),
                       coverageCurvesJson(names, entries, setup.settings.duration));
}

nlohmann::json batchDocument(const nlohmann::json& settings, const std::string& version,
                             bool complete, nlohmann::json runs, nlohmann::json coverageCurves) {
  nlohmann::json batch = settings;
  batch["version"] = version;
  batch["complete"] = complete;
  batch["runs"] = std::move(runs);
  batch["coverage_over_time"] = std::move(coverageCurves);
  return batch;
}

namespace {

std::optional<double> optionalOf(const nlohmann::json& record, const char* key) {
  if (!record.contains(key) || record.at(key).is_null()) return std::nullopt;
  return record.at(key).get<double>();
}

}  // namespace

CleaningFigures cleaningFiguresOf(const nlohmann::json& record) {
  CleaningFigures f;
  f.recorded = record.contains("contacts");
  f.meanPasses = optionalOf(record, "mean_passes");
  f.repeatedPercent = optionalOf(record, "repeated_cleaning_percent");
  f.pathPerCoveredArea = optionalOf(record, "path_per_covered_area_m_per_m2");
  f.rotationDeg = record.value("rotation_deg", 0.0);
  f.contacts = record.value("contacts", 0);
  f.coverageAreaPercent = optionalOf(record, "coverage_curve_area_percent");
  if (record.contains("coverage_over_time")) {
    for (const auto& c : record.at("coverage_over_time").at("coverage_percent")) {
      f.coverageOverTime.push_back(c.get<double>());
    }
  }
  return f;
}

std::string batchFileText(const nlohmann::json& batch) {
  return batch.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

BatchFile parseBatchFile(const std::string& text, const std::string& name) {
  BatchFile file;
  file.name = name;
  try {
    const nlohmann::json batch = nlohmann::json::parse(text);
    if (!batch.contains("runs") || !batch.contains("robot")) {
      throw InputError{name + " is not a batch's JSON (no \"runs\" and \"robot\")"};
    }
    file.version = batch.at("version").get<std::string>();
    file.settings = settingsOf(batch);
    file.complete = batch.value("complete", true);
    std::set<std::pair<std::string, std::uint64_t>> seen;
    for (const auto& run : batch.at("runs")) {
      BatchFileRun r = runOf(run);
      if (!seen.insert({r.map, r.seed}).second) {
        throw InputError{name + " holds " + validUtf8(r.map) + " with seed " +
                         std::to_string(r.seed) + " again; every run may appear once"};
      }
      file.runs.push_back(std::move(r));
    }
  } catch (const nlohmann::json::exception& e) {
    throw InputError{name + " is not a batch's JSON: " + e.what()};
  }
  return file;
}

BatchFile readBatchFile(const std::string& path) {
  return parseBatchFile(readTextFile(path, kMaxBatchJsonBytes), validUtf8(path));
}

}  // namespace dustwick::sim
