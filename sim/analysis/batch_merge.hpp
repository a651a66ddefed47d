#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/results/batch_json.hpp"

namespace dustwick::sim {

// Several batches' runs as the one batch that would have run them all, for sweeps split across
// jobs or machines. Batches are added one at a time, so that a file that does not belong is
// refused before the next one is read.
class BatchMerge {
 public:
  // Adds the runs of `batch`. Throws InputError, naming the file, when it was made by another
  // version of dustwick-sim than the first, with other agreed settings than the first, or holds a
  // run (map and seed) already added.
  void add(const BatchFile& batch);

  // The maps' names, in the order they were first met, and the table's entries of every run.
  const std::vector<std::string>& rowNames() const { return rowNames_; }
  const std::vector<TableEntry>& entries() const { return entries_; }
  // The faults every run had, as given, and the smallest seed of any run.
  std::vector<std::string> faults() const;
  std::uint64_t firstSeed() const { return firstSeed_; }
  // [s] the runs' duration, as the files agree on it.
  double duration() const { return settings_.at("duration_s").get<double>(); }
  // The merged batch's JSON, its runs in map-then-seed order as one batch writes them.
  nlohmann::json json() const;

 private:
  struct Run {
    std::size_t row = 0;
    std::uint64_t seed = 0;
    nlohmann::json record;
  };
  void requireSameVersion(const BatchFile& batch);
  void requireSameSettings(const BatchFile& batch);
  void addRun(const BatchFile& batch, const BatchFileRun& run);
  void requireSameRooms(const BatchFile& batch, const BatchFileRun& run, std::size_t row);

  std::string version_;
  std::string firstFile_;  // whose version and settings every other file must share
  nlohmann::json settings_;
  bool complete_ = true;
  std::vector<std::string> rowNames_;
  std::map<std::string, std::size_t> rowOf_;
  std::set<std::pair<std::string, std::uint64_t>> seen_;
  std::vector<TableEntry> entries_;
  std::vector<Run> runs_;
  // Per row: the names of the map's rooms, and the file whose runs first gave them.
  std::vector<std::pair<std::vector<std::string>, std::string>> rooms_;
  std::uint64_t firstSeed_ = std::numeric_limits<std::uint64_t>::max();
};

// The kinds of the agreed settings, as merge's help lists them: "duration, start, ... or robot".
std::string agreedSettingKinds();

}  // namespace dustwick::sim
