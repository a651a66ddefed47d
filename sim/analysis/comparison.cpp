#include "sim/analysis/comparison.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "sim/analysis/statistics.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"
#include "sim/results/coverage_curve.hpp"

namespace dustwick::sim {

namespace {

// A figure of each run (none where the run has none, or lacks the room), and the runs compared.
using FileRuns = std::vector<const BatchFileRun*>;
using RunValue = std::function<std::optional<double>(const BatchFileRun&)>;

// The share of runs of which something holds, with McNemar's test over the pairs or Fisher's over
// the two counts. FileRuns without a value (a room a run's map lacks) are left out.
FigureComparison compareShares(const FigureRow& row, const FileRuns& oldRuns,
                               const FileRuns& newRuns, bool paired, const RunValue& valueOf) {
  const auto shareOf = [&valueOf](const BatchFileRun& r) -> std::optional<bool> {
    const auto v = valueOf(r);
    if (!v) return std::nullopt;
    return *v != 0;
  };
  FigureComparison c{.row = &row};
  std::uint64_t oldCount = 0, oldHolds = 0, newCount = 0, newHolds = 0;
  std::map<std::uint64_t, bool> before;
  for (const auto* r : oldRuns) {
    if (const auto holds = shareOf(*r)) {
      ++oldCount;
      oldHolds += *holds;
      before[r->seed] = *holds;
    }
  }
  std::uint64_t freed = 0, caught = 0;
  for (const auto* r : newRuns) {
    const auto holds = shareOf(*r);
    if (!holds) continue;
    ++newCount;
    newHolds += *holds;
    const auto old = before.find(r->seed);
    if (old == before.end()) continue;
    if (old->second && !*holds) ++freed;
    if (!old->second && *holds) ++caught;
  }
  if (oldCount == 0 || newCount == 0) {
    c.verdict = "not recorded";
    return c;
  }
  c.made = true;
  const double oldRate = 100.0 * static_cast<double>(oldHolds) / static_cast<double>(oldCount);
  const double newRate = 100.0 * static_cast<double>(newHolds) / static_cast<double>(newCount);
  c.oldMedian = oldRate;
  c.newMedian = newRate;
  c.estimate = newRate - oldRate;
  c.direction = newRate > oldRate ? 1 : newRate < oldRate ? -1 : 0;
  if (paired) {
    c.test = "McNemar exact";
    c.p = stats::mcNemarExact(freed, caught);
  } else {
    c.test = "Fisher exact";
    c.p = stats::fisherExact(oldHolds, oldCount - oldHolds, newHolds, newCount - newHolds);
  }
  return c;
}

// A figure every run has a value of (or none, in a room without dust): Wilcoxon's signed-rank
// test over the pairs, or Mann-Whitney's over the two samples.
FigureComparison compareValues(const FigureRow& row, const FileRuns& oldRuns,
                               const FileRuns& newRuns, bool paired, const RunValue& valueOf) {
  FigureComparison c{.row = &row};
  std::vector<double> before, after;
  std::map<std::uint64_t, double> beforeBySeed;
  for (const auto* r : oldRuns) {
    if (const auto v = valueOf(*r)) {
      before.push_back(*v);
      beforeBySeed[r->seed] = *v;
    }
  }
  std::vector<double> differences;
  for (const auto* r : newRuns) {
    if (const auto v = valueOf(*r)) {
      after.push_back(*v);
      const auto old = beforeBySeed.find(r->seed);
      if (old != beforeBySeed.end()) differences.push_back(*v - old->second);
    }
  }
  if (before.empty() || after.empty()) {
    // Dust is missing from a room without dust; the other figures from a file made before they
    // were recorded (or from runs that covered nothing, or could not reach a room).
    c.verdict = row.noValue;
    return c;
  }
  c.made = true;
  c.interval = true;
  c.oldMedian = stats::median(before);
  c.newMedian = stats::median(after);
  if (row.tail) {
    c.oldP90 = quantile(before, 0.9);
    c.newP90 = quantile(after, 0.9);
  }
  stats::RankTest t;
  if (paired) {
    t = stats::wilcoxonSignedRank(differences);
    c.medianDifference = stats::median(differences);
    c.test = std::string{"Wilcoxon "} + (t.exact ? "exact" : "normal");
  } else {
    t = stats::mannWhitney(before, after);
    c.test = std::string{"Mann-Whitney "} + (t.exact ? "exact" : "normal");
  }
  c.estimate = t.estimate;
  c.low = t.low;
  c.high = t.high;
  c.p = t.p;
  c.direction = t.direction;
  return c;
}

// A flag as the share of runs it holds for; any other figure by its values.
FigureComparison compareFigure(const FigureRow& row, const FileRuns& oldRuns,
                               const FileRuns& newRuns, bool paired, const RunValue& valueOf) {
  return row.unit == Unit::Flag ? compareShares(row, oldRuns, newRuns, paired, valueOf)
                                : compareValues(row, oldRuns, newRuns, paired, valueOf);
}

const RoomValues* roomOf(const BatchFileRun& run, const std::string& name) {
  for (const auto& room : run.entry.rooms) {
    if (room.name == name) return &room;
  }
  return nullptr;
}

// The rooms of the runs, each once, in the order the runs list them.
std::vector<std::string> roomNames(const FileRuns& runs) {
  std::vector<std::string> names;
  for (const auto* r : runs) {
    for (const auto& room : r->entry.rooms) {
      if (std::find(names.begin(), names.end(), room.name) == names.end()) {
        names.push_back(room.name);
      }
    }
  }
  return names;
}

// Each room's figures, for the rooms both batches measured, in the order OLD lists them.
void compareRooms(MapComparison& map, const FileRuns& oldRuns, const FileRuns& newRuns) {
  const std::vector<std::string> newNames = roomNames(newRuns);
  for (const std::string& name : roomNames(oldRuns)) {
    if (std::find(newNames.begin(), newNames.end(), name) == newNames.end()) continue;
    for (const FigureRow* row : figureRows(Scope::Room)) {
      if (row->compared < 0) continue;
      FigureComparison f =
          compareFigure(*row, oldRuns, newRuns, map.paired,
                        [&name, id = row->id](const BatchFileRun& r) -> std::optional<double> {
                          const RoomValues* room = roomOf(r, name);
                          if (!room) return std::nullopt;
                          return room->values[id];
                        });
      f.room = name;
      map.figures.push_back(std::move(f));
    }
  }
}

// Every figure of one map; paired by seed when both batches hold the same seeds.
MapComparison compareMap(const std::string& map, const FileRuns& oldRuns, const FileRuns& newRuns) {
  std::set<std::uint64_t> oldSeeds, newSeeds;
  for (const auto* r : oldRuns) oldSeeds.insert(r->seed);
  for (const auto* r : newRuns) newSeeds.insert(r->seed);
  MapComparison m{.map = map,
                  .paired = oldSeeds == newSeeds,
                  .oldRuns = oldRuns.size(),
                  .newRuns = newRuns.size()};
  for (const Scope scope : {Scope::Run, Scope::EdgeFloor}) {
    for (const FigureRow* row : figureRows(scope)) {
      if (row->compared < 0) continue;
      m.figures.push_back(
          compareFigure(*row, oldRuns, newRuns, m.paired,
                        [id = row->id](const BatchFileRun& r) { return r.entry.values[id]; }));
    }
  }
  compareRooms(m, oldRuns, newRuns);
  return m;
}

// The maps both batches hold, compared in the order of OLD, as a batch lists them; the others are
// listed as only in one of them.
void compareMapsInBoth(const BatchFile& before, const BatchFile& after, Comparison& c) {
  std::vector<std::string> order;
  std::map<std::string, FileRuns> oldRuns, newRuns;
  for (const auto& r : before.runs) {
    if (oldRuns[r.map].empty()) order.push_back(r.map);
    oldRuns[r.map].push_back(&r);
  }
  for (const auto& r : after.runs) newRuns[r.map].push_back(&r);
  for (const auto& map : order) {
    if (newRuns.contains(map)) {
      c.maps.push_back(compareMap(map, oldRuns[map], newRuns[map]));
    } else {
      c.onlyOld.push_back(map);
    }
  }
  for (const auto& [map, runs] : newRuns) {
    if (!oldRuns.contains(map)) c.onlyNew.push_back(map);
  }
}

// The 90th percentile of a figure with a tail moved the worse way.
bool tailWorse(const FigureComparison& f) {
  if (!f.oldP90 || !f.newP90) return false;
  return f.row->better == Better::Lower ? *f.newP90 > *f.oldP90 : *f.newP90 < *f.oldP90;
}

// Holm's correction over every comparison made, across all maps and figures, and the verdicts at
// level alpha that it gives. The rooms' figures are a family apart, corrected over themselves.
void judgeWithHolm(Comparison& c) {
  for (const bool rooms : {false, true}) {
    std::vector<double> ps;
    for (const auto& m : c.maps) {
      for (const auto& f : m.figures) {
        if (f.made && f.room.empty() != rooms) ps.push_back(f.p);
      }
    }
    (rooms ? c.roomComparisons : c.comparisons) = ps.size();
    const std::vector<double> adjusted = stats::holm(ps);
    std::size_t next = 0;
    for (auto& m : c.maps) {
      for (auto& f : m.figures) {
        if (!f.made || f.room.empty() == rooms) continue;
        f.holmP = adjusted[next++];
      }
    }
  }
  for (auto& m : c.maps) {
    for (auto& f : m.figures) {
      if (!f.made) continue;
      if (f.holmP <= c.alpha && f.direction != 0 && f.row->better == Better::Neither) {
        f.verdict = f.direction > 0 ? "higher" : "lower";
      } else if (f.holmP <= c.alpha && f.direction != 0) {
        const bool better = (f.direction > 0) == (f.row->better == Better::Higher);
        f.verdict = better ? (tailWorse(f) ? "better median, worse p90" : "better") : "worse";
        const std::string room = f.room.empty() ? "" : validUtf8(f.room) + " ";
        if (!better) c.worse.push_back(validUtf8(m.map) + " " + room + std::string{f.row->label});
      } else {
        f.verdict = "no significant change";
      }
    }
  }
}

}  // namespace

Comparison compareRuns(const BatchFile& before, const BatchFile& after, double alpha) {
  Comparison c{.alpha = alpha};
  compareMapsInBoth(before, after, c);
  if (c.maps.empty()) {
    throw InputError{before.name + " and " + after.name + " share no map; nothing to compare"};
  }
  judgeWithHolm(c);
  c.differingSettings = differingSettings(before.settings, after.settings);
  if (before.version != after.version) c.differingSettings.push_back("version");
  const auto controller = [](const BatchFile& f) {
    return f.settings.contains("controller") ? f.settings.at("controller") : nlohmann::json{};
  };
  BatchControllers controllers{controller(before), controller(after)};
  if (!controllers.before.is_null() || !controllers.after.is_null()) c.controllers = controllers;
  return c;
}

}  // namespace dustwick::sim
