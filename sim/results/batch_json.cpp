/*
 * Writes a batch's runs and shared settings as one JSON document, and reads such documents back
 * for merge and compare. The kAgreedSettings table drives both directions. recordedSettings takes
 * each row's value from a BatchSetup when writing, settingsOf copies the same keys out of a file,
 * and differingSettings compares two files key by key. batchJson builds each run's record and
 * table entry, then batchDocument puts the whole together. parseBatchFile checks the settings,
 * seeds and repeated runs, and turns every JSON library error into InputError.
 */
#include "sim/results/batch_json.hpp"

#include <set>
#include <utility>

#include "sim/base/input_error.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/results/coverage_curve.hpp"
#include "sim/results/run_json.hpp"

namespace dustwick::sim {

namespace {

// The most bytes readBatchFile will read from a file: 2^30.
constexpr std::size_t kMaxBatchJsonBytes = std::size_t{1} << 30;
// [s] the longest duration --duration gives a run: a month of simulated time.
constexpr double kLongestDuration = 30.0 * 24 * 3600;

// Turns an optional setting into an optional JSON value, so a setting that was not given leaves
// its key out of the file.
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
       // Faults are recorded by their text and in their order, so the same faults given in another
       // order count as a different setting.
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
  nlohmann::json run = {{"map", map.source},
                        {"seed", r.seed},
                        // Positions are written in the frame of the map's file.
                        {"start", poseJson(toFileFrame(map, r.start))},
                        {"end", poseJson(toFileFrame(map, r.end))},
                        {kOutcomeKey, outcomeWord(runEndOf(r))},
                        {kCurveKey, coverageCurveJson(r.cleaning.coverageOverTime)}};
  // The run's figures and then the edge floor's go in under the batch's keys, followed by the
  // rooms.
  addFigures(run, Scope::Run, kBatch, e.values);
  addFigures(run, Scope::EdgeFloor, kBatch, e.values);
  addRooms(run, kBatch, e.rooms);
  return run;
}

nlohmann::json recordedSettings(const BatchSetup& setup) {
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& setting : kAgreedSettings) {
    // A row whose recorded() gives none is left out, and differingSettings later reads that as
    // null.
    if (auto value = setting.recorded(setup)) settings[setting.key] = std::move(*value);
  }
  return settings;
}

// The agreed settings a file records. One that every batch records must be there.
nlohmann::json settingsOf(const nlohmann::json& batch) {
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& setting : kAgreedSettings) {
    const std::string key{setting.key};
    // at() throws out_of_range when an always-recorded key is missing, and parseBatchFile turns
    // that into InputError. An optional key that is present as null is copied as null.
    if (setting.always || batch.contains(key)) settings[key] = batch.at(key);
  }
  return settings;
}

// The seed as a whole number that fits, so that no other number is cut down to one.
std::uint64_t seedOf(const nlohmann::json& run, const std::string& name) {
  const nlohmann::json& seed = run.at("seed");
  // The library stores non-negative integers as unsigned, so 5 passes, while -1, 5.0 and "5" are
  // refused.
  if (!seed.is_number_unsigned()) {
    throw InputError{name + " is not a batch's JSON: a run's seed " + seed.dump() +
                     " is not a whole number from 0 to 2^64 - 1"};
  }
  return seed.get<std::uint64_t>();
}

std::optional<std::vector<double>> curveOf(const nlohmann::json& run) {
  const std::string key{kCurveKey};
  // A run without the curve gives none. A run with it must hold the values under kCurveValuesKey,
  // or at() throws.
  if (!run.contains(key)) return std::nullopt;
  std::vector<double> curve;
  for (const auto& c : run.at(key).at(kCurveValuesKey)) curve.push_back(c.get<double>());
  return curve;
}

// What merge and compare go by must be what a batch could have run with: a duration --duration
// allows, and faults as they were given, so that a file made by hand cannot lead them astray.
void requireUsableSettings(const nlohmann::json& settings, const std::string& name) {
  const nlohmann::json& duration = settings.at("duration_s");
  // The negated range refuses anything outside (0, 2592000] seconds, and a non-number as well;
  // example: 0 and 2592001 fail, while 3600 passes.
  if (!duration.is_number() ||
      !(duration.get<double>() > 0 && duration.get<double>() <= kLongestDuration)) {
    throw InputError{name + " is not a batch's JSON: its duration_s " + duration.dump() +
                     " is no duration a batch runs for"};
  }
  // get throws type_error for a fault that is not a string; the value read is not kept.
  for (const auto& fault : settings.at("faults")) fault.get<std::string>();
}

BatchFileRun runOf(const nlohmann::json& run, const std::string& name) {
  // The map is named by its file name alone, the same name batchJson gives the table, and repeated
  // runs are judged by that name.
  return {.map = tableName(run.at("map").get<std::string>()),
          .seed = seedOf(run, name),
          .entry = {.values = figuresOfRecord(run),
                    .rooms = roomsOfRecord(run),
                    .coverageOverTime = curveOf(run)},
          .record = run};
}

}  // namespace

TableEntry tableEntry(const RunFigures& run) {
  // The figures are wrapped in a RunResult, so figureValues and roomValues read one run the same
  // way they read any result.
  const RunResult result{.figures = run};
  return {.row = run.mapIndex,
          .values = figureValues(result, kBatch),
          .rooms = roomValues(result, kBatch),
          .coverageOverTime = run.cleaning.coverageOverTime};
}

std::string tableName(const std::string& mapPath) {
  // Only '/' separates folders. Example: "maps/home/flat.json" gives "flat.json", and "flat.json"
  // stays as it is.
  const auto slash = mapPath.find_last_of('/');
  return slash == std::string::npos ? mapPath : mapPath.substr(slash + 1);
}

std::span<const AgreedSetting> agreedSettings() {
  return kAgreedSettings;
}

std::vector<std::string> differingSettings(const nlohmann::json& a, const nlohmann::json& b) {
  const auto setting = [](const nlohmann::json& settings, const std::string& key) {
    // A missing key counts as JSON null, so a file without "start" agrees with one that records
    // "start": null.
    return settings.contains(key) ? settings.at(key) : nlohmann::json{};
  };
  std::vector<std::string> differ;
  for (const auto& agreed : kAgreedSettings) {
    const std::string key{agreed.key};
    // Example: a records "start": "1,2,90" and b lacks it, which yields {"start"}.
    if (setting(a, key) != setting(b, key)) differ.push_back(key);
  }
  return differ;
}

nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSetup& setup, bool complete) {
  nlohmann::json list = nlohmann::json::array();
  std::vector<TableEntry> entries;
  for (const auto& r : runs) {
    // Each run's mapIndex must be below maps.size().
    list.push_back(runJson(maps[r.mapIndex], r));
    entries.push_back(tableEntry(r));
  }
  std::vector<std::string> names;
  // The curve names follow the order of maps, which is also what each entry's row indexes.
  for (const auto& map : maps) names.push_back(tableName(map.source));
  return batchDocument(recordedSettings(setup), DUSTWICK_VERSION, complete, std::move(list),
                       coverageCurvesJson(names, entries, setup.settings.duration));
}

nlohmann::json batchDocument(const nlohmann::json& settings, const std::string& version,
                             bool complete, nlohmann::json runs, nlohmann::json coverageCurves) {
  // The settings come first. version, complete, runs and coverage_over_time are set after them,
  // and would replace a setting with the same key.
  nlohmann::json batch = settings;
  batch["version"] = version;
  batch["complete"] = complete;
  batch["runs"] = std::move(runs);
  batch["coverage_over_time"] = std::move(coverageCurves);
  return batch;
}

std::string batchFileText(const nlohmann::json& batch) {
  // Indented by one space, with non-ASCII kept as it is, and invalid UTF-8 replaced by U+FFFD
  // instead of throwing.
  return batch.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

BatchFile parseBatchFile(const std::string& text, const std::string& name) {
  BatchFile file;
  file.name = name;
  try {
    const nlohmann::json batch = nlohmann::json::parse(text);
    // Both keys are checked before anything else is read. A missing "version" then throws through
    // at() and becomes InputError.
    if (!batch.contains("runs") || !batch.contains("robot")) {
      throw InputError{name + " is not a batch's JSON (no \"runs\" and \"robot\")"};
    }
    file.version = batch.at("version").get<std::string>();
    file.settings = settingsOf(batch);
    requireUsableSettings(file.settings, name);
    // A file without "complete" counts as complete, and a non-boolean value throws.
    file.complete = batch.value("complete", true);
    std::set<std::pair<std::string, std::uint64_t>> seen;
    for (const auto& run : batch.at("runs")) {
      BatchFileRun r = runOf(run, name);
      // Runs are told apart by map file name and seed; example: a/x.json and b/x.json, both with
      // seed 7, count as the same run.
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
  // The path is made valid UTF-8 before it goes into any message.
  return parseBatchFile(readTextFile(path, kMaxBatchJsonBytes), validUtf8(path));
}

}  // namespace dustwick::sim
