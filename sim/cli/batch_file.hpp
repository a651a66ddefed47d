#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/output/batch_report.hpp"

namespace dustwick::sim {

// One run of a batch's JSON, with the table's figures read out of its record.
struct BatchFileRun {
  std::string map;  // the map's name in the table (its file name)
  std::uint64_t seed = 0;
  TableEntry entry;  // `row` left at 0 for the reader to assign
  nlohmann::json record;
};

// A batch's JSON file, as a batch or `merge --json` writes it.
struct BatchFile {
  std::string name;         // the path, as valid UTF-8
  std::string version;      // of the dustwick-sim that wrote it
  nlohmann::json settings;  // what every run shares: duration, random start, faults, robot
  bool complete = true;
  std::vector<BatchFileRun> runs;
};

// Reads and checks a batch's JSON file. Throws InputError "<command>: <file> ..." when it cannot
// be read, is not a batch's JSON, or holds a run (map and seed) twice.
BatchFile readBatchFile(const std::string& path, const std::string& command);

}  // namespace dustwick::sim
