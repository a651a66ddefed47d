/*
 * Holds the one table of figure rows from which the records, the batch table and compare are
 * built, each row carrying its presentation settings and a function that reads its value from a
 * RunResult. Rows stand in kFigures at the position of their FigureId, and a compile-time check
 * enforces this, so figureRow() is a plain index and figureRows() filters by scope in table order.
 * Readers that need a world or a simulation result return none for a batch run. The file also maps
 * how a run ended to a RunEnd and that to the word the JSON records.
 */
#include "sim/results/figure_table.hpp"

#include <stdexcept>

#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

namespace {

using Value = std::optional<double>;

// Gives the share of `part` in `whole` as a percent, or none when `whole` is zero: 3 of 4 edge
// cells gives 75, and 0 of 0 gives none, which a record writes as null.
Value percentOf(std::size_t part, std::size_t whole) {
  if (whole == 0) return std::nullopt;
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Map cells are square, so one cell's floor is cellSize squared.
double cellArea(const RoomRun& run) {
  return run.world.map().cellSize * run.world.map().cellSize;
}

// The figures only a single run records read its world and result; a batch's run has none.
Value reachableFloor(const RunResult& r, std::size_t) {
  if (!r.single) return std::nullopt;
  return reachableArea(r.single->world);
}
// The cell count comes from the figures that every run has; only the conversion to m2 needs the
// single run's map.
Value edgeFloor(const RunResult& r, std::size_t) {
  if (!r.single) return std::nullopt;
  return static_cast<double>(r.figures.area.edgeCells) * cellArea(*r.single);
}
Value roomFloor(const RunResult& r, std::size_t room) {
  if (!r.single) return std::nullopt;
  return static_cast<double>(r.figures.area.rooms[room].reachableCells) * cellArea(*r.single);
}
// `count` points to one int member of SimulationResult, so one reader serves turnsLeft, turnsRight
// and cycles; the int converts to the optional double on return.
Value ofResult(const RunResult& r, int SimulationResult::*count) {
  if (!r.single) return std::nullopt;
  return r.single->result.*count;
}

// In the order the batch table offers its columns and compare tests its figures: the run's own,
// then the edge floor's, then each room's.
constexpr FigureRow kFigures[] = {
    {.id = FigureId::EndTime,
     .scope = Scope::Run,
     .label = "end time s",
     .key = "end_time_s",
     .unit = Unit::Seconds,
     .decimals = 3,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.endTime; }},
    {.id = FigureId::Coverage,
     .scope = Scope::Run,
     .label = "coverage %",
     .column = "coverage",
     .key = "coverage_percent",
     .unit = Unit::Percent,
     .decimals = 2,
     .shown = 1,
     .width = 20,
     .compared = 1,
     .better = Better::Higher,
     .absent = WhenAbsent::Refused,
     .of = [](const RunResult& r, std::size_t) -> Value { return 100 * r.figures.coverage; }},
    {.id = FigureId::ReachableFloor,
     .scope = Scope::Run,
     .label = "reachable floor m2",
     .key = "reachable_floor_m2",
     .unit = Unit::SquareMetres,
     .decimals = 4,
     .records = kSingleRun,
     .of = reachableFloor},
    {.id = FigureId::Dust,
     .scope = Scope::Run,
     .label = "dust removed %",
     .column = "dust",
     .key = "dust_removed_percent",
     .unit = Unit::Percent,
     .decimals = 2,
     .shown = 1,
     .width = 20,
     .compared = 1,
     .better = Better::Higher,
     .absent = WhenAbsent::Refused,
     .noValue = "no dust",
     .of = [](const RunResult& r, std::size_t) -> Value {
       // Each row in kFigures names only what differs from FigureRow's defaults: without `column`
       // it has no batch-table column, `shown` -1 means no table shows it, `compared` -1 means
       // compare skips it, and `records` is kBoth. Dust is none when the run has no dust figure,
       // and if no run has one, compare shows the row's noValue. The factor of 100 turns the
       // stored fraction into a percent, as it does for coverage.
       if (!r.figures.dustRemoved) return std::nullopt;
       return 100 * *r.figures.dustRemoved;
     }},
    {.id = FigureId::ForwardDistance,
     .scope = Scope::Run,
     .label = "forward distance m",
     .key = "forward_distance_m",
     .unit = Unit::Metres,
     .decimals = 3,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.forwardDistance; }},
    {.id = FigureId::BackwardDistance,
     .scope = Scope::Run,
     .label = "backward distance m",
     .key = "backward_distance_m",
     .unit = Unit::Metres,
     .decimals = 3,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.backwardDistance; }},
    {.id = FigureId::BackOffs,
     .scope = Scope::Run,
     .label = "back-offs",
     .column = "back-offs",
     .key = "back_offs",
     .unit = Unit::Count,
     .shown = 0,
     .width = 14,
     .compared = 1,
     .better = Better::Lower,
     .absent = WhenAbsent::Refused,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.backOffs; }},
    {.id = FigureId::Pushing,
     .scope = Scope::Run,
     .label = "pushing s",
     .column = "pushing",
     .key = "pushing_s",
     .unit = Unit::Seconds,
     .decimals = 3,
     .shown = 0,
     .width = 26,
     .compared = 1,
     .better = Better::Lower,
     .tail = true,
     .absent = WhenAbsent::Refused,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.pushingTime; }},
    {.id = FigureId::Stalled,
     .scope = Scope::Run,
     .label = "stalled s",
     .column = "stalled",
     .key = "stalled_s",
     .unit = Unit::Seconds,
     .decimals = 3,
     .shown = 0,
     .width = 26,
     .compared = 1,
     .better = Better::Lower,
     .tail = true,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.stalledTime; }},
    {.id = FigureId::TurnsLeft,
     .scope = Scope::Run,
     .label = "turns left",
     .key = "turns_left",
     .unit = Unit::Count,
     .records = kSingleRun,
     .of = [](const RunResult& r,
              std::size_t) { return ofResult(r, &SimulationResult::turnsLeft); }},
    {.id = FigureId::TurnsRight,
     .scope = Scope::Run,
     .label = "turns right",
     .key = "turns_right",
     .unit = Unit::Count,
     .records = kSingleRun,
     .of = [](const RunResult& r,
              std::size_t) { return ofResult(r, &SimulationResult::turnsRight); }},
    {.id = FigureId::Turns,
     .scope = Scope::Run,
     .label = "turns",
     .key = "turns",
     .unit = Unit::Count,
     .records = kBatch,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.turns; }},
    {.id = FigureId::Cycles,
     .scope = Scope::Run,
     .label = "cycles",
     .key = "cycles",
     .unit = Unit::Count,
     .records = kSingleRun,
     .of = [](const RunResult& r, std::size_t) { return ofResult(r, &SimulationResult::cycles); }},
    // Recorded in the run's outcome, not under a key of its own.
    {.id = FigureId::Stuck,
     .scope = Scope::Run,
     .label = "stuck rate",
     .heading = "stuck",
     .column = "stuck",
     .comparedKey = "stuck_rate_percent",
     .unit = Unit::Flag,
     .shown = 0,
     .width = 6,
     .compared = 1,
     .better = Better::Lower,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.stuck ? 1 : 0; }},
    // Recorded as the time its stall began, under wedged_since_s.
    {.id = FigureId::Wedged,
     .scope = Scope::Run,
     .label = "wedged rate",
     .heading = "wedged",
     .column = "wedged",
     .comparedKey = "wedged_rate_percent",
     .unit = Unit::Flag,
     .shown = 0,
     .width = 7,
     .compared = 1,
     .better = Better::Lower,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.wedgedSince ? 1 : 0; }},
    {.id = FigureId::WedgedSince,
     .scope = Scope::Run,
     .label = "wedged since s",
     .key = "wedged_since_s",
     .unit = Unit::Seconds,
     .decimals = 3,
     .of = [](const RunResult& r, std::size_t) { return r.figures.wedgedSince; }},
    {.id = FigureId::CurveArea,
     .scope = Scope::Run,
     .label = "curve area %",
     .column = "curve-area",
     .key = "coverage_curve_area_percent",
     .unit = Unit::Percent,
     .decimals = 2,
     .shown = 1,
     .width = 20,
     .compared = 1,
     .better = Better::Higher,
     .of = [](const RunResult& r, std::size_t) { return r.figures.cleaning.coverageAreaPercent; }},
    {.id = FigureId::Passes,
     .scope = Scope::Run,
     .label = "mean passes",
     .heading = "passes",
     .column = "passes",
     .key = "mean_passes",
     .unit = Unit::PassesPerCell,
     .decimals = 3,
     .shown = 2,
     .width = 20,
     .compared = 2,
     .of = [](const RunResult& r, std::size_t) { return r.figures.cleaning.meanPasses; }},
    {.id = FigureId::Repeated,
     .scope = Scope::Run,
     .label = "repeated %",
     .column = "repeated",
     .key = "repeated_cleaning_percent",
     .unit = Unit::Percent,
     .decimals = 2,
     .shown = 1,
     .width = 20,
     .compared = 1,
     .of = [](const RunResult& r, std::size_t) { return r.figures.cleaning.repeatedPercent; }},
    {.id = FigureId::Path,
     .scope = Scope::Run,
     .label = "path m/m2",
     .column = "path",
     .key = "path_per_covered_area_m_per_m2",
     .unit = Unit::MetresPerSquareMetre,
     .decimals = 3,
     .shown = 1,
     .width = 20,
     .compared = 1,
     .of = [](const RunResult& r, std::size_t) { return r.figures.cleaning.pathPerCoveredArea; }},
    // Rotation is thousands of degrees; compare shows it whole.
    {.id = FigureId::Rotation,
     .scope = Scope::Run,
     .label = "rotation deg",
     .column = "rotation",
     .key = "rotation_deg",
     .unit = Unit::Degrees,
     .decimals = 1,
     .shown = 0,
     .width = 22,
     .compared = 0,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.cleaning.rotationDeg; }},
    {.id = FigureId::Contacts,
     .scope = Scope::Run,
     .label = "contacts",
     .column = "contacts",
     .key = "contacts",
     .unit = Unit::Count,
     .shown = 0,
     .width = 16,
     .compared = 1,
     .better = Better::Lower,
     .of = [](const RunResult& r, std::size_t) -> Value { return r.figures.cleaning.contacts; }},
    // The edge floor: see sim/world/area_figures.hpp.
    {.id = FigureId::EdgeFloor,
     .scope = Scope::EdgeFloor,
     .label = "edge floor m2",
     .key = "edge_floor_m2",
     .unit = Unit::SquareMetres,
     .decimals = 4,
     .records = kSingleRun,
     .of = edgeFloor},
    {.id = FigureId::EdgeCoverage,
     .scope = Scope::EdgeFloor,
     .label = "edge floor %",
     .column = "edge",
     .key = "edge_coverage_percent",
     .unit = Unit::Percent,
     .decimals = 2,
     .shown = 1,
     .width = 20,
     .compared = 1,
     .better = Better::Higher,
     .of =
         [](const RunResult& r, std::size_t) {
           // Edge coverage is the covered share of the edge cells, and none for a map with no edge
           // cells; unlike the edge floor in m2, it is recorded in both kinds of file.
           return percentOf(r.figures.area.edgeCovered, r.figures.area.edgeCells);
         }},
    // A room's figures; its coverage is over the floor reachable from the run's start.
    {.id = FigureId::RoomEntered,
     .scope = Scope::Room,
     .label = "entered",
     .key = "entered",
     .comparedKey = "room_entered_percent",
     .unit = Unit::Flag,
     .shown = 0,
     .compared = 1,
     .better = Better::Higher,
     .absent = WhenAbsent::Refused,
     .of = [](const RunResult& r, std::size_t room) -> Value {
       // A room counts as entered when it has a first-entry time, so this flag and the
       // first-entered time agree; as a Flag it is written as true or false and compared as a
       // share of the runs.
       return r.figures.area.rooms[room].firstEntry ? 1 : 0;
     }},
    {.id = FigureId::RoomFirstEntered,
     .scope = Scope::Room,
     .label = "first entered s",
     .key = "first_entered_s",
     .unit = Unit::Seconds,
     .decimals = 3,
     .of = [](const RunResult& r,
              std::size_t room) { return r.figures.area.rooms[room].firstEntry; }},
    {.id = FigureId::RoomCoverage,
     .scope = Scope::Room,
     .label = "coverage %",
     .key = "coverage_percent",
     .comparedKey = "room_coverage_percent",
     .unit = Unit::Percent,
     .decimals = 2,
     .shown = 1,
     .compared = 1,
     .better = Better::Higher,
     .absent = WhenAbsent::Refused,
     .of =
         [](const RunResult& r, std::size_t room) {
           // Coverage is the covered cells over the cells reachable from the start, or none for a
           // room with no reachable cells: 150 of 200 cells gives 75. `room` must index the run's
           // rooms.
           const RoomFigures& f = r.figures.area.rooms[room];
           return percentOf(f.coveredCells, f.reachableCells);
         }},
    {.id = FigureId::RoomFloor,
     .scope = Scope::Room,
     .label = "reachable floor m2",
     .key = "reachable_floor_m2",
     .unit = Unit::SquareMetres,
     .decimals = 4,
     .records = kSingleRun,
     .of = roomFloor},
};

// Every row stands at its id, so that figureRow() is an index; checked when the program is built.
constexpr bool rowsInIdOrder() {
  // Walks the table counting positions. The first row whose id is not its position fails the
  // check, for example with two rows swapped. The final comparison catches a table shorter or
  // longer than FigureId.
  std::size_t i = 0;
  for (const auto& row : kFigures) {
    if (static_cast<std::size_t>(row.id) != i++) return false;
  }
  return i == kFigureCount;
}
// This runs at compile time, so adding, removing or moving a row out of FigureId's order stops the
// build instead of making figureRow() return the wrong row.
static_assert(rowsInIdOrder(), "kFigures lists every figure once, in the order of FigureId");

}  // namespace

// Returns a view over the static table, which stays valid for the whole program; its rows come in
// FigureId order.
std::span<const FigureRow> figureTable() {
  return kFigures;
}

const FigureRow& figureRow(FigureId id) {
  // Indexing by the id is correct only because of the static_assert above; `id` must be one of
  // FigureId's enumerators.
  return kFigures[static_cast<std::size_t>(id)];
}

// A linear scan, so the result keeps table order and holds pointers into the static array. The
// vector is empty if no row has that scope.
std::vector<const FigureRow*> figureRows(Scope scope) {
  std::vector<const FigureRow*> rows;
  for (const auto& row : kFigures) {
    if (row.scope == scope) rows.push_back(&row);
  }
  return rows;
}

RunEnd runEndOf(const SimulationResult& r) {
  // The checks run in this order, so a run that was both stuck and interrupted reads as Stuck, and
  // an interrupted run reads as Interrupted even if its controller ended it; only a run that fits
  // none of these is TimeUp.
  return r.stuck                 ? RunEnd::Stuck
         : r.interruptedAt       ? RunEnd::Interrupted
         : r.endedByController() ? RunEnd::Ended
                                 : RunEnd::TimeUp;
}

RunEnd runEndOf(const RunFigures& r) {
  // The figures carry no interruption, so this overload gives only Stuck, Ended or TimeUp, with
  // stuck taking precedence over a controller's end.
  return r.stuck ? RunEnd::Stuck : r.endedByController ? RunEnd::Ended : RunEnd::TimeUp;
}

std::string outcomeWord(RunEnd end) {
  // figuresOfRecord reads a run as stuck only if its outcome equals outcomeWord(RunEnd::Stuck), so
  // changing these words changes how existing files are read.
  switch (end) {
    case RunEnd::TimeUp:
      return "time up";
    case RunEnd::Stuck:
      return "stuck";
    case RunEnd::Interrupted:
      return "interrupted";
    case RunEnd::Ended:
      return "ended";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer; the
  // switch returns for every named one.
  throw std::logic_error{"an outcome without a word"};
}

}  // namespace dustwick::sim
