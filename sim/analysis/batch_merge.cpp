#include "sim/analysis/batch_merge.hpp"

#include <algorithm>

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"
#include "sim/results/coverage_curve.hpp"

namespace dustwick::sim {

std::string agreedSettingKinds() {
  std::vector<std::string_view> kinds;
  for (const auto& setting : agreedSettings()) {
    if (std::find(kinds.begin(), kinds.end(), setting.kind) == kinds.end()) {
      kinds.push_back(setting.kind);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += i + 1 == kinds.size() ? " or " : ", ";
    text += kinds[i];
  }
  return text;
}

void BatchMerge::add(const BatchFile& batch) {
  const bool first = firstFile_.empty();
  if (first) firstFile_ = batch.name;
  requireSameVersion(batch);
  if (first) {
    settings_ = batch.settings;
  } else {
    requireSameSettings(batch);
  }
  complete_ = complete_ && batch.complete;
  for (const auto& run : batch.runs) addRun(batch, run);
}

void BatchMerge::requireSameVersion(const BatchFile& batch) {
  if (version_.empty()) version_ = batch.version;
  if (batch.version != version_) {
    throw InputError{batch.name + " was made by dustwick-sim " + batch.version + " and " +
                     firstFile_ + " by " + version_ + "; runs of different versions may differ"};
  }
}

void BatchMerge::requireSameSettings(const BatchFile& batch) {
  const std::vector<std::string> differ = differingSettings(settings_, batch.settings);
  if (differ.empty()) return;
  std::string keys;
  for (const auto& key : differ) keys += (keys.empty() ? "" : ", ") + key;
  throw InputError{batch.name + " ran with other options than " + firstFile_ +
                   " (they differ in: " + keys + "); merge runs of one setting"};
}

void BatchMerge::addRun(const BatchFile& batch, const BatchFileRun& run) {
  if (!seen_.insert({run.map, run.seed}).second) {
    throw InputError{batch.name + " holds " + validUtf8(run.map) + " with seed " +
                     std::to_string(run.seed) + " again; every run may appear once"};
  }
  const auto [row, added] = rowOf_.emplace(run.map, rowNames_.size());
  if (added) rowNames_.push_back(validUtf8(run.map));
  requireSameRooms(batch, run, row->second);
  TableEntry e = run.entry;
  e.row = row->second;
  entries_.push_back(e);
  runs_.push_back({.row = row->second, .seed = run.seed, .record = run.record});
  firstSeed_ = std::min(firstSeed_, run.seed);
}

namespace {

std::string namesText(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + validUtf8(n);
  return text;
}

}  // namespace

// A map's rooms come from a file beside it or --rooms, not from the settings every run shares:
// runs measured with other rooms would mix figures of different places under one name.
void BatchMerge::requireSameRooms(const BatchFile& batch, const BatchFileRun& run,
                                  std::size_t row) {
  std::vector<std::string> names;
  for (const auto& room : run.entry.rooms) names.push_back(room.name);
  if (row == rooms_.size()) {
    rooms_.emplace_back(std::move(names), batch.name);
    return;
  }
  if (names == rooms_[row].first) return;
  throw InputError{batch.name + " measured " + validUtf8(run.map) + " in other rooms (" +
                   namesText(names) + ") than " + rooms_[row].second + " (" +
                   namesText(rooms_[row].first) + "); merge runs measured with one rooms file"};
}

std::vector<std::string> BatchMerge::faults() const {
  std::vector<std::string> texts;
  for (const auto& f : settings_.at("faults")) texts.push_back(f.get<std::string>());
  return texts;
}

nlohmann::json BatchMerge::json() const {
  std::vector<const Run*> order;
  for (const auto& run : runs_) order.push_back(&run);
  std::sort(order.begin(), order.end(), [](const Run* a, const Run* b) {
    return std::pair{a->row, a->seed} < std::pair{b->row, b->seed};
  });
  nlohmann::json list = nlohmann::json::array();
  for (const Run* run : order) list.push_back(run->record);
  return batchDocument(
      settings_, version_, complete_, std::move(list),
      coverageCurvesJson(rowNames_, entries_, settings_.at("duration_s").get<double>()));
}

}  // namespace dustwick::sim
