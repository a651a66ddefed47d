/*
 * Turns a Comparison into JSON. comparisonJson sends each MapComparison through mapJson, which
 * sends each figure through figureJson, so figures nest inside maps inside one top-level object.
 * Nothing here is changed or shared; the output only reads what compareRuns filled in.
 */
#include "sim/analysis/comparison_json.hpp"

namespace dustwick::sim {

namespace {

// An absent value becomes JSON null instead of a missing key, so "old", "new", "ci_low" and
// "ci_high" appear whenever they are written.
nlohmann::json optionalNumber(const std::optional<double>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

nlohmann::json figureJson(const FigureComparison& f) {
  const Better better = f.row->better;
  nlohmann::json json = {{"figure", f.row->keyInComparison()},
                         {"better", better == Better::Higher  ? "higher"
                                    : better == Better::Lower ? "lower"
                                                              : "neither"},
                         {"compared", f.made},
                         {"result", f.verdict}};
  if (!f.room.empty()) json["room"] = f.room;
  // A figure that was not compared keeps only its key, its better direction, its room and
  // "result", which then says why it was not compared.
  if (!f.made) return json;
  json["test"] = f.test;
  json["old"] = optionalNumber(f.oldMedian);
  json["new"] = optionalNumber(f.newMedian);
  if (f.oldP90) json["old_p90"] = *f.oldP90;
  if (f.newP90) json["new_p90"] = *f.newP90;
  json["change"] = f.estimate;
  if (f.medianDifference) json["median_difference"] = *f.medianDifference;
  // Only value figures have an interval; share figures get no ci keys at all. A null bound means
  // the interval is unbounded on that side.
  if (f.interval) {
    json["ci_low"] = optionalNumber(f.low);
    json["ci_high"] = optionalNumber(f.high);
  }
  json["p"] = f.p;
  json["p_holm"] = f.holmP;
  return json;
}

nlohmann::json mapJson(const MapComparison& m) {
  nlohmann::json figures = nlohmann::json::array();
  for (const auto& f : m.figures) figures.push_back(figureJson(f));
  return {{"map", m.map},
          {"paired", m.paired},
          {"old_runs", m.oldRuns},
          {"new_runs", m.newRuns},
          {"figures", std::move(figures)}};
}

}  // namespace

nlohmann::json comparisonJson(const Comparison& c, const std::string& oldName,
                              const std::string& newName) {
  nlohmann::json maps = nlohmann::json::array();
  for (const auto& m : c.maps) maps.push_back(mapJson(m));
  // "regression" is true as soon as any figure was listed in worse by the Holm verdicts.
  nlohmann::json json = {{"version", DUSTWICK_VERSION},
                         {"old", oldName},
                         {"new", newName},
                         {"alpha", c.alpha},
                         {"comparisons", c.comparisons},
                         {"room_comparisons", c.roomComparisons},
                         {"confidence", 0.95},
                         {"maps", std::move(maps)},
                         {"only_in_old", c.onlyOld},
                         {"only_in_new", c.onlyNew},
                         {"regression", !c.worse.empty()}};
  // The controller keys appear only when a controller program ran at least one batch.
  if (c.controllers) {
    json["old_controller"] = c.controllers->before;
    json["new_controller"] = c.controllers->after;
  }
  return json;
}

}  // namespace dustwick::sim
