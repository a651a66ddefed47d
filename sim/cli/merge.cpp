#include "sim/cli/merge.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "sim/cli/output_target.hpp"
#include "sim/output/batch_report.hpp"
#include "sim/world/input_error.hpp"
#include "sim/world/text_file.hpp"
#include "sim/world/utf8.hpp"

namespace dustwick::sim {

namespace {

constexpr std::size_t kMaxBatchJsonBytes = std::size_t{1} << 30;

[[noreturn]] void refuse(const std::string& what) {
  throw InputError{"dustwick-sim merge: " + what};
}

// What every merged run must share: the simulated time, the start rule, the faults and the robot.
nlohmann::json settingsOf(const nlohmann::json& batch) {
  return {{"duration_s", batch.at("duration_s")},
          {"random_start", batch.at("random_start")},
          {"faults", batch.at("faults")},
          {"robot", batch.at("robot")}};
}

}  // namespace

int mergeBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  std::string jsonPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      if (i + 1 == args.size()) refuse("--json needs a file name");
      jsonPath = args[++i];
    } else if (args[i].starts_with("--json=")) {
      jsonPath = args[i].substr(7);
    } else if (args[i].starts_with("-") && args[i] != "-") {
      refuse("unknown option '" + args[i] + "' (merge takes batch JSON files and --json OUT)");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty()) refuse("give the batch JSON files to merge");
  std::ostream& report = jsonPath == "-" ? err : out;
  Output json{jsonPath, out};

  std::string version;
  nlohmann::json settings;
  std::string settingsFile;
  bool complete = true;
  std::vector<std::string> rowNames;
  std::map<std::string, std::size_t> rowOf;
  std::set<std::pair<std::string, std::uint64_t>> seen;
  std::vector<TableEntry> entries;
  std::vector<std::pair<std::pair<std::size_t, std::uint64_t>, nlohmann::json>> runs;
  std::uint64_t firstSeed = std::numeric_limits<std::uint64_t>::max();
  for (const auto& file : files) {
    const std::string name = validUtf8(file);
    try {
      const nlohmann::json batch = nlohmann::json::parse(readTextFile(file, kMaxBatchJsonBytes));
      if (!batch.contains("runs") || !batch.contains("robot")) {
        refuse(name + " is not a batch's JSON (no \"runs\" and \"robot\")");
      }
      const std::string made = batch.at("version").get<std::string>();
      if (version.empty()) version = made;
      if (made != version) {
        refuse(name + " was made by dustwick-sim " + made + " and " + validUtf8(files.front()) +
               " by " + version + "; runs of different versions may differ");
      }
      if (settingsFile.empty()) {
        settings = settingsOf(batch);
        settingsFile = name;
      } else if (settingsOf(batch) != settings) {
        refuse(name + " ran with other options than " + settingsFile +
               " (duration, random start, faults or robot); merge runs of one setting");
      }
      complete = complete && batch.value("complete", true);
      for (const auto& run : batch.at("runs")) {
        const std::string map = tableName(run.at("map").get<std::string>());
        const auto seed = run.at("seed").get<std::uint64_t>();
        if (!seen.insert({map, seed}).second) {
          refuse(name + " holds " + validUtf8(map) + " with seed " + std::to_string(seed) +
                 " again; every run may appear once");
        }
        const auto [row, added] = rowOf.emplace(map, rowNames.size());
        if (added) rowNames.push_back(validUtf8(map));
        TableEntry e{.row = row->second,
                     .stuck = run.at("outcome") == "stuck",
                     .coveragePercent = run.at("coverage_percent").get<double>(),
                     .backOffs = run.at("back_offs").get<int>(),
                     .pushingTime = run.at("pushing_s").get<double>()};
        if (!run.at("dust_removed_percent").is_null()) {
          e.dustRemovedPercent = run.at("dust_removed_percent").get<double>();
        }
        entries.push_back(e);
        runs.push_back({{row->second, seed}, run});
        firstSeed = std::min(firstSeed, seed);
      }
    } catch (const nlohmann::json::exception& e) {
      refuse(name + " is not a batch's JSON: " + e.what());
    }
  }

  report << batchTable(rowNames, entries);
  if (!settings.at("faults").empty()) {
    std::string texts;
    for (const auto& f : settings.at("faults")) {
      texts += (texts.empty() ? "" : ", ") + f.get<std::string>();
    }
    report << "faults: " << texts << " (seed " << firstSeed << ")\n";
  }
  report.flush();
  if (json.wanted()) {
    // In map-then-seed order, as one batch writes them.
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    nlohmann::json list = nlohmann::json::array();
    for (auto& [key, run] : runs) list.push_back(std::move(run));
    nlohmann::json merged = settings;
    merged["version"] = version;
    merged["complete"] = complete;
    merged["runs"] = std::move(list);
    json.write(merged.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  }
  return 0;
}

}  // namespace dustwick::sim
