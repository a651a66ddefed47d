// The table of run figures: a single run's JSON and a batch's record hold each figure as its row
// says, and the rows keep the promises the files and tables rely on.
#include "sim/results/figure_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "sim/maps/rooms_file.hpp"
#include "sim/results/figure_values.hpp"
#include "sim/results/run_json.hpp"
#include "sim/run/figures_of_run.hpp"
#include "support/two_rooms.hpp"

namespace dustwick::sim {
namespace {

// A short run through the two rooms, which enters both.
RoomRun twoRoomsRun() {
  RoomMap map = parseRoomMap(testing::kTwoRoomsMap, "two.map");
  map.rooms = std::make_shared<const MapRooms>(
      placeRooms(parseRoomsYaml(testing::kTwoRoomsSplit, "two.rooms"), map));
  RoomRun run{map, {}};
  runRoom(run, {.simulation = {.duration = 40}});
  return run;
}

// Two rows that one record holds side by side must not share a key, or one would overwrite the
// other; nor may two columns or two compared figures share a name.
TEST(FigureTable, KeysColumnsAndComparedNamesAreUnique) {
  for (const Scope scope : {Scope::Run, Scope::EdgeFloor, Scope::Room}) {
    std::set<std::string> keys, compared;
    for (const FigureRow* row : figureRows(scope)) {
      SCOPED_TRACE(std::string{row->label});
      if (!row->key.empty()) {
        EXPECT_TRUE(keys.insert(std::string{row->key}).second);
      }
      if (row->compared >= 0) {
        EXPECT_TRUE(compared.insert(std::string{row->keyInComparison()}).second);
        EXPECT_FALSE(row->keyInComparison().empty()) << "compare's JSON names it";
      }
    }
  }
  // The run's and the edge floor's figures stand in one record.
  std::set<std::string> record, columns;
  for (const FigureRow& row : figureTable()) {
    if (row.scope != Scope::Room && !row.key.empty()) {
      EXPECT_TRUE(record.insert(std::string{row.key}).second) << row.key;
    }
    if (!row.column.empty()) {
      EXPECT_TRUE(columns.insert(std::string{row.column}).second) << row.column;
      EXPECT_GE(row.shown, 0) << row.column << ": a column shows it";
      EXPECT_GT(row.width, 0) << row.column;
    }
  }
  for (const auto key : {kOutcomeKey, kRoomsKey, kCurveKey, kMilestonesKey}) {
    EXPECT_FALSE(record.contains(std::string{key})) << key;
  }
  for (std::size_t i = 0; i < kFigureCount; ++i) {
    EXPECT_EQ(static_cast<std::size_t>(figureRow(static_cast<FigureId>(i)).id), i);
  }
}

// Every figure a single run records is in its summary, rounded to its row's decimals; a batch's
// record of the same run holds its own rows exactly where a table reads them.
TEST(FigureTable, ASingleRunsJsonHoldsEveryFigureItsRowsName) {
  const RoomRun run = twoRoomsRun();
  const nlohmann::json summary = roomJson(run, 40).at("summary");
  ASSERT_EQ(summary.at("rooms").size(), 2u);
  const RunFigures figures = figuresOfRun(run);
  const RunResult result{.figures = figures, .single = &run};
  for (const FigureRow& row : figureTable()) {
    SCOPED_TRACE(std::string{row.label});
    const std::string key{row.key};
    const nlohmann::json& record =
        row.scope == Scope::Room ? summary.at("rooms")[1] : summary;  // east, entered late
    if (key.empty() || !(row.records & kSingleRun)) {
      EXPECT_TRUE(key.empty() || !record.contains(key));
      continue;
    }
    ASSERT_TRUE(record.contains(key));
    const auto value = row.of(result, 1);
    if (!value) {
      EXPECT_TRUE(record.at(key).is_null()) << "none is null";
      EXPECT_TRUE(row.id == FigureId::Dust || row.id == FigureId::WedgedSince)
          << "a room without dust, a run that did not end wedged; every other figure has a value";
      continue;
    }
    if (row.unit == Unit::Flag) {
      EXPECT_EQ(record.at(key), *value != 0);
    } else if (row.unit == Unit::Count) {
      EXPECT_EQ(record.at(key), std::llround(*value));
    } else {
      EXPECT_DOUBLE_EQ(
          record.at(key).get<double>(),
          std::round(*value * std::pow(10, row.decimals)) / std::pow(10, row.decimals));
    }
  }
  EXPECT_EQ(summary.at("outcome"), "time up");
  EXPECT_EQ(summary.at("rooms")[1].at("entered"), true) << "the run reached the east room";
  EXPECT_EQ(summary.at("rooms")[1].at("name"), "east");
}

TEST(FigureTable, TheOutcomeWordIsOneForEachEnd) {
  SimulationResult timeUp{.timeUpAt = 30.0};
  SimulationResult stuck{.stuck = true};
  SimulationResult interrupted{.interruptedAt = 2.0};
  SimulationResult ended{};
  EXPECT_EQ(outcomeWord(runEndOf(timeUp)), "time up");
  EXPECT_EQ(outcomeWord(runEndOf(stuck)), "stuck");
  EXPECT_EQ(outcomeWord(runEndOf(interrupted)), "interrupted");
  EXPECT_EQ(outcomeWord(runEndOf(ended)), "ended");
  EXPECT_EQ(runEndOf(RunFigures{.stuck = true}), RunEnd::Stuck);
  EXPECT_EQ(runEndOf(RunFigures{.endedByController = true}), RunEnd::Ended);
  EXPECT_EQ(runEndOf(RunFigures{}), RunEnd::TimeUp);
}

}  // namespace
}  // namespace dustwick::sim
