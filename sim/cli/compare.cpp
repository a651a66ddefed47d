#include "sim/cli/compare.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "sim/analysis/statistics.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/output_target.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/batch_file.hpp"

namespace dustwick::sim {

namespace {

[[noreturn]] void refuse(const std::string& what) {
  throw InputError{"dustwick-sim compare: " + what};
}

// The figures compared, in the table's order. For the first two more is better, for the rest
// less.
enum class Metric { Coverage, Dust, BackOffs, Pushing, Stuck };
struct MetricInfo {
  Metric metric;
  const char* label;  // as in the table
  const char* key;    // in the JSON
  bool higherIsBetter;
};
constexpr MetricInfo kMetrics[] = {
    {Metric::Coverage, "coverage %", "coverage_percent", true},
    {Metric::Dust, "dust removed %", "dust_removed_percent", true},
    {Metric::BackOffs, "back-offs", "back_offs", false},
    {Metric::Pushing, "pushing s", "pushing_s", false},
    {Metric::Stuck, "stuck rate", "stuck_rate_percent", false},
};

std::optional<double> value(const TableEntry& e, Metric m) {
  switch (m) {
    case Metric::Coverage:
      return e.coveragePercent;
    case Metric::Dust:
      return e.dustRemovedPercent;
    case Metric::BackOffs:
      return e.backOffs;
    case Metric::Pushing:
      return e.pushingTime;
    case Metric::Stuck:
      return e.stuck ? 100.0 : 0.0;
  }
  return std::nullopt;
}

// One row of the table: one figure of one map.
struct Row {
  std::string map;
  const MetricInfo* info = nullptr;
  bool made = false;  // false: nothing to compare (a room without dust)
  std::string test;
  std::optional<double> oldMedian, newMedian;  // the stuck rate's row holds the rates
  double estimate = 0;
  std::optional<double> medianDifference;  // paired only: the plain median of NEW - OLD
  std::optional<double> low, high;
  bool interval = false;  // whether the row has a confidence interval at all
  double p = 1, holmP = 1;
  int direction = 0;
  std::string verdict;
};

struct MapComparison {
  std::string map;
  bool paired = false;
  std::size_t oldRuns = 0, newRuns = 0;
  std::vector<Row> rows;
};

double readAlpha(const std::string& text) {
  const double alpha = finiteNumber(text).value_or(0);
  if (!(alpha > 0 && alpha < 1)) {
    refuse("--alpha: must be a number above 0 and below 1, got '" + validUtf8(text) + "'");
  }
  return alpha;
}

std::string fixed(double v, int decimals, bool sign = false) {
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
  // "-0.0" or "+0.0" says nothing that "0.0" does not.
  if (std::strtod(text, nullptr) == 0) std::snprintf(text, sizeof text, "%.*f", decimals, 0.0);
  return text;
}

std::string pText(double p) {
  if (p < 0.0001) return "<0.0001";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", p);
  return text;
}

Row compareMetric(const std::string& map, const MetricInfo& info,
                  const std::vector<const BatchFileRun*>& oldRuns,
                  const std::vector<const BatchFileRun*>& newRuns, bool paired) {
  Row row{.map = map, .info = &info};
  if (info.metric == Metric::Stuck) {
    row.made = true;
    std::uint64_t oldStuck = 0, newStuck = 0;
    for (const auto* r : oldRuns) oldStuck += r->entry.stuck;
    for (const auto* r : newRuns) newStuck += r->entry.stuck;
    const double oldRate =
        100.0 * static_cast<double>(oldStuck) / static_cast<double>(oldRuns.size());
    const double newRate =
        100.0 * static_cast<double>(newStuck) / static_cast<double>(newRuns.size());
    row.oldMedian = oldRate;
    row.newMedian = newRate;
    row.estimate = newRate - oldRate;
    row.direction = newRate > oldRate ? 1 : newRate < oldRate ? -1 : 0;
    if (paired) {
      std::map<std::uint64_t, bool> before;
      for (const auto* r : oldRuns) before[r->seed] = r->entry.stuck;
      std::uint64_t freed = 0, caught = 0;
      for (const auto* r : newRuns) {
        if (before.at(r->seed) && !r->entry.stuck) ++freed;
        if (!before.at(r->seed) && r->entry.stuck) ++caught;
      }
      row.test = "McNemar exact";
      row.p = stats::mcNemarExact(freed, caught);
    } else {
      row.test = "Fisher exact";
      row.p = stats::fisherExact(oldStuck, oldRuns.size() - oldStuck, newStuck,
                                 newRuns.size() - newStuck);
    }
    return row;
  }

  std::vector<double> before, after;
  std::map<std::uint64_t, double> beforeBySeed;
  for (const auto* r : oldRuns) {
    if (const auto v = value(r->entry, info.metric)) {
      before.push_back(*v);
      beforeBySeed[r->seed] = *v;
    }
  }
  std::vector<double> differences;
  for (const auto* r : newRuns) {
    if (const auto v = value(r->entry, info.metric)) {
      after.push_back(*v);
      const auto old = beforeBySeed.find(r->seed);
      if (old != beforeBySeed.end()) differences.push_back(*v - old->second);
    }
  }
  if (before.empty() || after.empty()) {
    row.verdict = info.metric == Metric::Dust ? "no dust" : "no runs";
    return row;
  }
  row.made = true;
  row.interval = true;
  row.oldMedian = stats::median(before);
  row.newMedian = stats::median(after);
  stats::RankTest t;
  if (paired) {
    t = stats::wilcoxonSignedRank(differences);
    row.medianDifference = stats::median(differences);
    row.test = std::string{"Wilcoxon "} + (t.exact ? "exact" : "normal");
  } else {
    t = stats::mannWhitney(before, after);
    row.test = std::string{"Mann-Whitney "} + (t.exact ? "exact" : "normal");
  }
  row.estimate = t.estimate;
  row.low = t.low;
  row.high = t.high;
  row.p = t.p;
  row.direction = t.direction;
  return row;
}

std::string changeText(const Row& r) {
  if (!r.made) return "-";
  const int decimals = 1;
  std::string text = fixed(r.estimate, decimals, true);
  if (r.info->metric == Metric::Stuck) return text + " pts";
  if (r.interval) {
    text += " (" + (r.low ? fixed(*r.low, decimals, true) : std::string{"-inf"}) + " to " +
            (r.high ? fixed(*r.high, decimals, true) : std::string{"+inf"}) + ")";
  }
  return text;
}

nlohmann::json optionalNumber(const std::optional<double>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

std::string settingsDifference(const BatchFile& a, const BatchFile& b) {
  std::string differ;
  // A batch without --start or dust has no such key: absent compares as null.
  const auto setting = [](const BatchFile& f, const char* key) {
    return f.settings.contains(key) ? f.settings.at(key) : nlohmann::json{};
  };
  for (const char* key : {"duration_s", "random_start", "start", "dust_image_sha256",
                          "dust_uniform_per_m2", "faults", "robot"}) {
    if (setting(a, key) != setting(b, key))
      differ += (differ.empty() ? "" : ", ") + std::string{key};
  }
  if (a.version != b.version) differ += (differ.empty() ? "" : ", ") + std::string{"version"};
  return differ;
}

}  // namespace

int compareBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  std::string jsonPath;
  std::string alphaText = "0.05";
  bool failOnRegression = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json" || a == "--alpha") {
      if (i + 1 == args.size()) refuse(a + " needs a value");
      (a == "--json" ? jsonPath : alphaText) = args[++i];
    } else if (a.starts_with("--json=")) {
      jsonPath = a.substr(7);
    } else if (a.starts_with("--alpha=")) {
      alphaText = a.substr(8);
    } else if (a == "--fail-on-regression") {
      failOnRegression = true;
    } else if (a.starts_with("-") && a != "-") {
      refuse("unknown option '" + validUtf8(a) +
             "' (compare takes OLD.json NEW.json, --alpha A, --fail-on-regression, --json OUT)");
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    refuse("give two batch JSON files, OLD.json and NEW.json (got " + std::to_string(files.size()) +
           ")");
  }
  const double alpha = readAlpha(alphaText);
  std::ostream& report = jsonPath == "-" ? err : out;
  Output json{jsonPath, out};

  const BatchFile before = readBatchFile(files[0], "dustwick-sim compare");
  const BatchFile after = readBatchFile(files[1], "dustwick-sim compare");

  // Maps in the order of OLD, as a batch lists them.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const BatchFileRun*>> oldRuns, newRuns;
  for (const auto& r : before.runs) {
    if (oldRuns[r.map].empty()) order.push_back(r.map);
    oldRuns[r.map].push_back(&r);
  }
  for (const auto& r : after.runs) newRuns[r.map].push_back(&r);
  std::vector<std::string> onlyOld, onlyNew;
  std::vector<MapComparison> maps;
  for (const auto& map : order) {
    if (!newRuns.contains(map)) {
      onlyOld.push_back(map);
      continue;
    }
    const auto& o = oldRuns[map];
    const auto& n = newRuns[map];
    std::set<std::uint64_t> oldSeeds, newSeeds;
    for (const auto* r : o) oldSeeds.insert(r->seed);
    for (const auto* r : n) newSeeds.insert(r->seed);
    MapComparison c{
        .map = map, .paired = oldSeeds == newSeeds, .oldRuns = o.size(), .newRuns = n.size()};
    for (const auto& info : kMetrics) c.rows.push_back(compareMetric(map, info, o, n, c.paired));
    maps.push_back(std::move(c));
  }
  for (const auto& [map, runs] : newRuns) {
    if (!oldRuns.contains(map)) onlyNew.push_back(map);
  }
  if (maps.empty())
    refuse(before.name + " and " + after.name + " share no map; nothing to compare");

  // Holm over every comparison made, across all maps and figures.
  std::vector<double> ps;
  for (const auto& m : maps) {
    for (const auto& r : m.rows) {
      if (r.made) ps.push_back(r.p);
    }
  }
  const std::vector<double> adjusted = stats::holm(ps);
  std::size_t next = 0;
  std::vector<std::string> worse;
  for (auto& m : maps) {
    for (auto& r : m.rows) {
      if (!r.made) continue;
      r.holmP = adjusted[next++];
      if (r.holmP <= alpha && r.direction != 0) {
        const bool better = (r.direction > 0) == r.info->higherIsBetter;
        r.verdict = better ? "better" : "worse";
        if (!better) worse.push_back(validUtf8(m.map) + " " + r.info->label);
      } else {
        r.verdict = "no significant change";
      }
    }
  }

  std::string text;
  char line[512];
  auto describe = [&](const char* label, const BatchFile& f) {
    std::snprintf(line, sizeof line, "%s  %s (dustwick-sim %s, %zu runs%s)\n", label,
                  f.name.c_str(), validUtf8(f.version).c_str(), f.runs.size(),
                  f.complete ? "" : ", interrupted batch");
    text += line;
  };
  describe("OLD", before);
  describe("NEW", after);
  if (const std::string differ = settingsDifference(before, after); !differ.empty()) {
    text += "the batches differ in: " + differ + "\n";
  }
  text += "\n";
  std::snprintf(line, sizeof line, "%-18s %-20s %10s %10s  %-26s %9s %9s  %s\n", "map / figure",
                "test", "OLD", "NEW", "NEW - OLD (95 % CI)", "p", "Holm p", "result");
  text += line;
  for (const auto& m : maps) {
    std::string runs = m.paired ? std::to_string(m.oldRuns) + " runs each, paired by seed"
                                : std::to_string(m.oldRuns) + " OLD and " +
                                      std::to_string(m.newRuns) + " NEW runs, unpaired";
    text += validUtf8(m.map) + "  (" + runs + ")\n";
    for (const auto& r : m.rows) {
      const int decimals = r.info->metric == Metric::Stuck ? 0 : 1;
      const std::string unit = r.info->metric == Metric::Stuck ? " %" : "";
      std::snprintf(line, sizeof line, "  %-16s %-20s %10s %10s  %-26s %9s %9s  %s\n",
                    r.info->label, r.made ? r.test.c_str() : "-",
                    r.oldMedian ? (fixed(*r.oldMedian, decimals) + unit).c_str() : "-",
                    r.newMedian ? (fixed(*r.newMedian, decimals) + unit).c_str() : "-",
                    changeText(r).c_str(), r.made ? pText(r.p).c_str() : "-",
                    r.made ? pText(r.holmP).c_str() : "-", r.verdict.c_str());
      text += line;
    }
  }
  text += "\n";
  std::snprintf(
      line, sizeof line,
      "OLD, NEW: medians, and the share of runs stuck. NEW - OLD: Hodges-Lehmann estimate "
      "of the change\n(median of the Walsh averages of the paired differences, or of "
      "all differences NEW - OLD),\nstuck rate in percentage points. Two-sided "
      "p-values; Holm's correction over %zu comparisons, alpha %g.\n",
      ps.size(), alpha);
  text += line;
  for (const auto& [label, list] :
       {std::pair{"only in OLD: ", &onlyOld}, {"only in NEW: ", &onlyNew}}) {
    if (list->empty()) continue;
    std::string names;
    for (const auto& n : *list) names += (names.empty() ? "" : ", ") + validUtf8(n);
    text += label + names + " (not compared)\n";
  }
  if (worse.empty()) {
    text += "no figure got significantly worse\n";
  } else {
    std::string names;
    for (const auto& w : worse) names += (names.empty() ? "" : ", ") + w;
    text += "significantly worse: " + names + "\n";
  }
  report << text;
  report.flush();

  if (json.wanted()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : maps) {
      nlohmann::json figures = nlohmann::json::array();
      for (const auto& r : m.rows) {
        nlohmann::json f = {{"figure", r.info->key}, {"compared", r.made}, {"result", r.verdict}};
        if (r.made) {
          f["test"] = r.test;
          f["old"] = optionalNumber(r.oldMedian);
          f["new"] = optionalNumber(r.newMedian);
          f["change"] = r.estimate;
          if (r.medianDifference) f["median_difference"] = *r.medianDifference;
          if (r.interval) {
            f["ci_low"] = optionalNumber(r.low);
            f["ci_high"] = optionalNumber(r.high);
          }
          f["p"] = r.p;
          f["p_holm"] = r.holmP;
        }
        figures.push_back(std::move(f));
      }
      list.push_back({{"map", m.map},
                      {"paired", m.paired},
                      {"old_runs", m.oldRuns},
                      {"new_runs", m.newRuns},
                      {"figures", std::move(figures)}});
    }
    const nlohmann::json document = {{"version", DUSTWICK_VERSION}, {"old", before.name},
                                     {"new", after.name},           {"alpha", alpha},
                                     {"comparisons", ps.size()},    {"confidence", 0.95},
                                     {"maps", std::move(list)},     {"only_in_old", onlyOld},
                                     {"only_in_new", onlyNew},      {"regression", !worse.empty()}};
    json.write(document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  }
  return failOnRegression && !worse.empty() ? 1 : 0;
}

}  // namespace dustwick::sim
