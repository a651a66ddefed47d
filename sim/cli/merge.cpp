#include "sim/cli/merge.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "sim/base/input_error.hpp"
#include "sim/base/output_target.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/batch_file.hpp"
#include "sim/output/batch_report.hpp"

namespace dustwick::sim {

namespace {

[[noreturn]] void refuse(const std::string& what) {
  throw InputError{"dustwick-sim merge: " + what};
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
    const BatchFile batch = readBatchFile(file, "dustwick-sim merge");
    const std::string& name = batch.name;
    if (version.empty()) version = batch.version;
    if (batch.version != version) {
      refuse(name + " was made by dustwick-sim " + batch.version + " and " +
             validUtf8(files.front()) + " by " + version +
             "; runs of different versions may differ");
    }
    if (settingsFile.empty()) {
      settings = batch.settings;
      settingsFile = name;
    } else if (batch.settings != settings) {
      refuse(name + " ran with other options than " + settingsFile +
             " (duration, start, dust, faults or robot); merge runs of one setting");
    }
    complete = complete && batch.complete;
    for (const auto& run : batch.runs) {
      if (!seen.insert({run.map, run.seed}).second) {
        refuse(name + " holds " + validUtf8(run.map) + " with seed " + std::to_string(run.seed) +
               " again; every run may appear once");
      }
      const auto [row, added] = rowOf.emplace(run.map, rowNames.size());
      if (added) rowNames.push_back(validUtf8(run.map));
      TableEntry e = run.entry;
      e.row = row->second;
      entries.push_back(e);
      runs.push_back({{row->second, run.seed}, run.record});
      firstSeed = std::min(firstSeed, run.seed);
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
