#include "sim/world/cleaning_ledger.hpp"

#include <algorithm>
#include <cmath>

#include "actuators/cleaner.hpp"
#include "sim/world/swept_band.hpp"

namespace dustwick::sim {

CleaningLedger::CleaningLedger(const RoomGrid& grid, const RobotParams& params,
                               FloorAnalysis& floor)
    : grid_{grid},
      cells_{grid.cellsView()},
      cell_{grid.cellSize()},
      columns_{grid.map().columns},
      rows_{grid.map().rows},
      radius_{params.radius()},
      rateLevel1_{params.cleanRateLevel1},
      rateLevel2_{params.cleanRateLevel2},
      reachable_{std::move(floor.reachable)} {
  covered_.resize(grid.size());
  passes_.resize(grid.size());
  dust_.resize(grid.size());
  unpassed_.resize(grid.size());
  const RoomMap& map = grid.map();
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const auto dust = static_cast<float>(sim::initialDust(map, c, r));
      if (dust != 0) dust_[grid.index(c, r)] = dust;  // bare floor leaves the grid's page untouched
      if (dust > 0 && !isObstacle(map.at(c, r))) dusty_ = true;
      counters_.initialDust += dust;
    }
  }
  counters_.reachableCells = floor.reachableCount;
  counters_.latticeSpacing = floor.latticeSpacing;
}

void CleaningLedger::setPhase(int cleanPhase) {
  cleanPhase_ = cleanPhase;
}

bool CleaningLedger::cleaning() const {
  return cleanPhase_ != kNotCleaning;
}

void CleaningLedger::sweep(Point from, Point to, double seconds, double stepTime) {
  // With the cleaner off only moves matter: standing still, no cell comes or goes.
  if (seconds <= 0 || (cleanPhase_ == kNotCleaning && from.x == to.x && from.y == to.y)) return;
  Sweep& s = sweep_;
  if (s.open) {
    // The same velocity, compared without dividing: step / seconds == last / lastSeconds.
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double tolerance = 1e-9 * (std::abs(dx) + std::abs(dy)) * s.lastSeconds;
    const bool continues = from.x == s.to.x && from.y == s.to.y &&
                           std::abs(dx * s.lastSeconds - s.lastStep.x * seconds) <= tolerance &&
                           std::abs(dy * s.lastSeconds - s.lastStep.y * seconds) <= tolerance;
    if (continues) {
      s.to = to;
      s.duration += seconds;
      s.lastStep = {dx, dy};
      s.lastSeconds = seconds;
      return;
    }
    cleanSweep();
  }
  s = {from, to, seconds, stepTime, {to.x - from.x, to.y - from.y}, seconds, true};
}

void CleaningLedger::sweepWhole(Point from, Point to, double duration, double startTime) {
  const bool moved = from.x != to.x || from.y != to.y;
  if (duration > 0 && (cleanPhase_ != kNotCleaning || moved)) {
    sweep_ = {from, to, duration, startTime, {}, 0, true};
  }
}

struct CleaningLedger::Cleaning {
  Sweep s;
  double rate;    // [dust units/s]
  double dx, dy;  // [m] the sweep's whole move
  SweptBand band;
  bool follows;   // the sweep just before this one was cleaned last: its cells go on with passes
  bool afterOff;  // that sweep had the cleaner off: cells going on may not be passed yet
  int previousFirstRow;
  std::size_t coveredBefore;
  std::vector<double> newlyCoveredAt;  // [s] when each reachable cell it covered came under
};

// The cell's centre is under the body for the shares [t0, t1] of the sweep.
inline void CleaningLedger::takeDust(int column, int r, std::size_t i, double t0, double t1,
                                     const Cleaning& c) {
  const float before = dust_[i];
  dust_[i] = std::max(0.0f, before - static_cast<float>(c.rate * c.s.duration * (t1 - t0)));
  if (events_ && dust_[i] != before) {
    const double from = c.s.startTime + c.s.duration * t0;
    const double leave = c.s.startTime + c.s.duration * t1;
    const double until = dust_[i] > 0 ? leave : std::min(leave, from + before / c.rate);
    events_->dust.push_back({column, r, from, until, before, dust_[i]});
  }
}

// The cell first counts as covered; its centre came under the body at the share t0 of the sweep.
inline void CleaningLedger::cover(int column, int r, std::size_t i, double t0, Cleaning& c) {
  covered_[i] = 1;
  const double at = c.s.startTime + c.s.duration * std::min(t0, 1.0);
  if (reachable_[i]) {
    ++counters_.coveredCells;
    c.newlyCoveredAt.push_back(at);
    countCoveredAt(at);
  }
  if (events_) events_->covered.push_back({column, r, at, reachable_[i] != 0});
}

// What the body does to a cell whose centre it passes over: takes dust for as long as the centre
// is under it, and covers it.
void CleaningLedger::clean(int column, int r, std::size_t i, Cleaning& c) {
  const double cell = cell_;
  const auto [t0, t1] = timeWithin(c.s.from.x, c.s.from.y, c.dx, c.dy, (column + 0.5) * cell,
                                   (r + 0.5) * cell, radius_);
  if (dust_[i] > 0 && t1 > t0) takeDust(column, r, i, t0, t1, c);
  if (!covered_[i]) cover(column, r, i, t0, c);
}

// A cell beginning a pass: counted, and cleaned unless covered already and bare.
inline void CleaningLedger::beginPass(int column, int r, Cleaning& c) {
  const std::size_t i = cells_.index(column, r);
  if (cells_.blocked[i]) return;
  if (passes_[i] < UINT16_MAX) {
    ++passes_[i];
    if (reachable_[i]) {
      ++counters_.passesOverCovered;
      if (passes_[i] == 2) ++counters_.cellsPassedAgain;
    }
  }
  if (dust_[i] <= 0 && covered_[i]) return;
  clean(column, r, i, c);
}

// A cell under the body since the sweep before: passed now if it came under the body while the
// cleaner was off, else only its dust is left to take.
inline void CleaningLedger::continuePass(int column, int r, Cleaning& c) {
  const std::size_t i = cells_.index(column, r);
  if (cells_.blocked[i]) return;
  if (c.afterOff && unpassed_[i]) {
    beginPass(column, r, c);
  } else if (dust_[i] > 0) {
    clean(column, r, i, c);
  }
}

// The same pass goes on only where the centre was under the body in the sweep before this one and
// stayed there across the join: under the body where this sweep starts (`start`, a range of x).
// Both hold for a run of columns [k0, k1] of the row's [c0, c1] (empty at the row's end if none):
// the previous band's columns in this row, narrowed to those whose centres lie in `start`.
inline std::pair<int, int> CleaningLedger::continuingColumns(int r, int c0, int c1,
                                                             std::pair<double, double> start,
                                                             const Cleaning& c) const {
  const auto previousRow = static_cast<std::size_t>(r - c.previousFirstRow);
  if (!c.follows || r < c.previousFirstRow || previousRow >= previousBand_.size()) {
    return {c1 + 1, c1};
  }
  const double cell = cell_;
  auto within = [&](int column) {
    const double x = (column + 0.5) * cell;
    return x >= start.first && x <= start.second;
  };
  int k0 = std::max(c0, previousBand_[previousRow].first);
  int k1 = std::min(c1, previousBand_[previousRow].second);
  while (k0 <= k1 && !within(k0)) ++k0;
  while (k1 >= k0 && !within(k1)) --k1;
  if (k0 > k1) return {c1 + 1, c1};
  return {k0, k1};
}

// Always inlined into cleanSweep(): a call per row, tens of thousands in a half hour, cost more
// than the rest of the split.
[[gnu::always_inline]] inline void CleaningLedger::cleanRow(int r, Cleaning& c) {
  const double cell = cell_;
  std::pair<double, double> start;  // where the sweep starts: see continuingColumns()
  const auto [left, right] = c.band.across((r + 0.5) * cell, start);
  // A row at the edge of the sweep's reach may miss the band by a rounding; its empty range is
  // marked by limits far beyond any column, which must not be turned into one.
  if (left > right) {
    band_.push_back({0, -1});
    return;
  }
  // The cells whose centres lie in [left, right].
  const int c0 = std::max(0, ceilToInt(left / cell - 0.5));
  const int c1 = std::min(columns_ - 1, floorToInt(right / cell - 0.5));
  band_.push_back({c0, c1});
  const auto [k0, k1] = continuingColumns(r, c0, c1, start, c);
  // The cells in column order, so that the events come in that order.
  for (int column = c0; column < k0; ++column) beginPass(column, r, c);
  // A previous sweep with the cleaner on covered the cells going on with their pass: only their
  // dust is left to take, and in a room without dust nothing.
  if (dusty_ || c.afterOff) {
    for (int column = k0; column <= k1; ++column) continuePass(column, r, c);
  }
  for (int column = k1 + 1; column <= c1; ++column) beginPass(column, r, c);
}

// The sweep is cleaned row by row of the cells it can reach: in each row, the cells whose centres
// the band passes over begin a pass, unless the sweep before this one left them under the body.
void CleaningLedger::cleanSweep() {
  if (!sweep_.open) return;
  const Sweep s = sweep_;
  sweep_.open = false;
  if (cleanPhase_ == kNotCleaning) {
    followVisits(s);
    return;
  }
  const double cell = cell_;
  const int r0 = std::max(0, ceilToInt((std::min(s.from.y, s.to.y) - radius_) / cell - 0.5));
  const int r1 =
      std::min(rows_ - 1, floorToInt((std::max(s.from.y, s.to.y) + radius_) / cell - 0.5));
  Cleaning c{s,
             cleanPhase_ == kCleaningLevel2 ? rateLevel2_ : rateLevel1_,
             s.to.x - s.from.x,
             s.to.y - s.from.y,
             SweptBand{s.from, s.to, radius_},
             false,
             latestSweepOff_,
             0,
             counters_.coveredCells,
             {}};
  startBand(r0, c);
  for (int r = r0; r <= r1; ++r) cleanRow(r, c);
  latestSweepOff_ = false;
  if (counters_.coveredCells != c.coveredBefore) noteMilestones(c.newlyCoveredAt, c.coveredBefore);
}

// With the cleaner off the floor is left as it is, but the visits go on: a cell that comes under
// the body now is passed if the cleaner starts before it leaves, and one that stays under the body
// from a sweep with the cleaner on has had its pass.
void CleaningLedger::followVisits(const Sweep& s) {
  const double cell = cell_;
  const int r0 = std::max(0, ceilToInt((std::min(s.from.y, s.to.y) - radius_) / cell - 0.5));
  const int r1 =
      std::min(rows_ - 1, floorToInt((std::max(s.from.y, s.to.y) + radius_) / cell - 0.5));
  Cleaning c{s, 0, 0, 0, SweptBand{s.from, s.to, radius_}, false, latestSweepOff_, 0, 0, {}};
  startBand(r0, c);
  for (int r = r0; r <= r1; ++r) {
    std::pair<double, double> start;
    const auto [left, right] = c.band.across((r + 0.5) * cell, start);
    if (left > right) {
      band_.push_back({0, -1});
      continue;
    }
    const int c0 = std::max(0, ceilToInt(left / cell - 0.5));
    const int c1 = std::min(columns_ - 1, floorToInt(right / cell - 0.5));
    band_.push_back({c0, c1});
    const auto [k0, k1] = continuingColumns(r, c0, c1, start, c);
    for (int column = c0; column <= c1; ++column) {
      const bool continuing = column >= k0 && column <= k1;
      if (continuing && c.afterOff) continue;  // as it was
      const std::size_t i = cells_.index(column, r);
      if (!cells_.blocked[i]) unpassed_[i] = continuing ? 0 : 1;
    }
  }
  latestSweepOff_ = true;
}

// Starts the band of a sweep with a new id, keeping the band of the one before: only its cells
// can go on with their passes.
inline void CleaningLedger::startBand(int firstRow, Cleaning& c) {
  const std::uint32_t id = ++sweepId_;
  c.follows = bandSweepId_ + 1 == id;
  c.previousFirstRow = bandFirstRow_;
  std::swap(band_, previousBand_);
  band_.clear();
  bandSweepId_ = id;
  bandFirstRow_ = firstRow;
}

// Counts a reachable cell first covered at `time` [s] in its coverage interval.
void CleaningLedger::countCoveredAt(double time) {
  const auto k = static_cast<std::size_t>(std::max(0.0, std::ceil(time / kCoverageInterval)));
  if (k >= newlyCoveredPerInterval_.size()) newlyCoveredPerInterval_.resize(k + 1, 0);
  ++newlyCoveredPerInterval_[k];
}

// Records the moment coverage passed each milestone during the sweep just cleaned: the time the
// cell that took it over the line came under the body.
void CleaningLedger::noteMilestones(std::vector<double>& newlyCoveredAt,
                                    std::size_t coveredBefore) {
  const auto& milestones = CleaningCounters::kMilestones;
  const std::size_t reachable = counters_.reachableCells;
  const double coverage = counters_.coverage();
  bool sorted = false;
  for (std::size_t m = 0; m < milestones.size(); ++m) {
    if (counters_.milestoneTimes[m] >= 0 || coverage < milestones[m]) continue;
    std::size_t needed = coveredBefore + 1;  // the count at which coverage first reaches the mark
    while (static_cast<double>(needed) / static_cast<double>(reachable) < milestones[m]) ++needed;
    if (!sorted) std::sort(newlyCoveredAt.begin(), newlyCoveredAt.end());
    sorted = true;
    counters_.milestoneTimes[m] = newlyCoveredAt[needed - coveredBefore - 1];
  }
}

std::vector<std::size_t> CleaningLedger::coveredCellsEvery(double time) const {
  std::vector<std::size_t> counts;
  std::size_t covered = 0;
  for (std::size_t k = 0; static_cast<double>(k) * kCoverageInterval <= time + 1e-9; ++k) {
    if (k < newlyCoveredPerInterval_.size()) covered += newlyCoveredPerInterval_[k];
    counts.push_back(covered);
  }
  return counts;
}

double CleaningLedger::dustLeft() const {
  double sum = 0;
  for (float d : dust_) sum += d;
  return sum;
}

}  // namespace dustwick::sim
