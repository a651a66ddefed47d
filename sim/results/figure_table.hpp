#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// Every figure a run records, one row each. The single run's JSON, the batch's JSON as it is
// written and read back, the batch table's columns and compare's figures are all worked out from
// these rows, so that a new figure is one row here plus the code that computes it.

enum class FigureId : std::uint8_t {
  EndTime,
  Coverage,
  ReachableFloor,
  Dust,
  ForwardDistance,
  BackwardDistance,
  BackOffs,
  Pushing,
  Stalled,
  TurnsLeft,
  TurnsRight,
  Turns,
  Cycles,
  Stuck,
  Wedged,
  WedgedSince,
  CurveArea,
  Passes,
  Repeated,
  Path,
  Rotation,
  Contacts,
  EdgeFloor,
  EdgeCoverage,
  RoomEntered,
  RoomFirstEntered,
  RoomCoverage,
  RoomFloor,
};
inline constexpr std::size_t kFigureCount = static_cast<std::size_t>(FigureId::RoomFloor) + 1;

// What a figure is of: the whole run, the edge floor along walls and furniture, or one room.
enum class Scope : std::uint8_t { Run, EdgeFloor, Room };
// Which way a figure is better, when compare tests it. The passes, the repeated cleaning, the path
// per area covered and the rotation have none of their own: each falls as a run covers less or
// ends sooner (stuck in a corner), so a change in them is only higher or lower, to be read beside
// coverage.
enum class Better : std::uint8_t { Higher, Lower, Neither };
// The unit decides how a value is written and shown: a count is a whole number, a flag (yes or
// no per run) is true or false in a record and a share of the runs in a table or comparison.
enum class Unit : std::uint8_t {
  Percent,
  Seconds,
  Metres,
  SquareMetres,
  MetresPerSquareMetre,
  Degrees,
  PassesPerCell,
  Count,
  Flag,
};
// Which JSON files record a figure.
enum Records : std::uint8_t { kSingleRun = 1, kBatch = 2, kBoth = kSingleRun | kBatch };
// How a batch's file that lacks a figure is read: refused, when every batch records it; or as
// none, when files from before the figure do not record it. Null is none wherever it stands.
enum class WhenAbsent : std::uint8_t { Refused, None };

// A run's result, as the rows read their figures from it: what the run layer gives of every run,
// and for a single run its world and simulation result too, which hold the figures only a single
// run's JSON records (a batch keeps no world).
struct RunResult {
  const RunFigures& figures;
  const RoomRun* single = nullptr;
};

struct FigureRow {
  FigureId id;
  Scope scope;
  std::string_view label;          // as compare names it, and the table unless `heading` is given
  std::string_view heading{};      // the table's heading, where it differs from the label
  std::string_view column{};       // as --columns names it; empty: no column of the table
  std::string_view key{};          // in the runs' JSON records; empty: not under a key of its own
  std::string_view comparedKey{};  // in compare's JSON, where it differs from `key`
  Unit unit = Unit::Count;
  int decimals = 0;  // as a single run's JSON records it, and a batch's where nothing reads it back
  int shown = -1;    // decimals in the tables people read; -1: no table shows it
  int width = 0;     // of its column in the batch table
  // Decimals in compare's table (a flag's shares are whole percents; their change has these);
  // -1: compare does not test it.
  int compared = -1;
  Better better = Better::Neither;
  // A few runs far out may matter more than the median says (a robot wedged for most of a run):
  // tables and compare show the 90th percentile beside the median.
  bool tail = false;
  std::uint8_t records = kBoth;  // Records
  WhenAbsent absent = WhenAbsent::None;
  std::string_view noValue = "not recorded";  // what compare says when no run has a value
  // The figure of a run, or of its room number `room`; none where the run has none.
  std::optional<double> (*of)(const RunResult& run, std::size_t room) = nullptr;

  std::string_view tableHeading() const { return heading.empty() ? label : heading; }
  std::string_view keyInComparison() const { return comparedKey.empty() ? key : comparedKey; }
  // A batch keeps what a table shows or compare tests exactly, so that merged files give the
  // table and the comparison of one batch; the rest as a single run records it.
  bool exactInBatch() const { return shown >= 0 || compared >= 0; }
};

std::span<const FigureRow> figureTable();
const FigureRow& figureRow(FigureId id);
// The rows of `scope`, in the table's order.
std::vector<const FigureRow*> figureRows(Scope scope);

// The keys that hold the figures together in the records, besides the rows' own.
inline constexpr std::string_view kOutcomeKey = "outcome";
inline constexpr std::string_view kRoomsKey = "rooms";
inline constexpr std::string_view kRoomNameKey = "name";
// The coverage curve: {"interval_s": 10, "coverage_percent": [...]} at every interval mark.
inline constexpr std::string_view kCurveKey = "coverage_over_time";
inline constexpr std::string_view kCurveIntervalKey = "interval_s";
inline constexpr std::string_view kCurveValuesKey = "coverage_percent";
// A single run's times to the coverage milestones, by percent.
inline constexpr std::string_view kMilestonesKey = "time_to_coverage_percent_s";

// How a run ended. A batch keeps only its finished runs, so none of them was interrupted.
enum class RunEnd : std::uint8_t { TimeUp, Stuck, Interrupted, Ended };
RunEnd runEndOf(const SimulationResult& result);
RunEnd runEndOf(const RunFigures& run);
// "time up", "stuck", "interrupted" or, for a controller program that ended the run by itself,
// "ended", as the JSON files record it.
std::string outcomeWord(RunEnd end);

}  // namespace dustwick::sim
