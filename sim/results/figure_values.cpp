/*
 * Moves a run's figures between values and JSON by walking the figure table. figureValues and
 * roomValues read each row's value and round it as the target file records it, addFigures and
 * addRooms write those values under the rows' keys, and figuresOfRecord and roomsOfRecord read a
 * batch record back into FigureValues. Writing and reading must agree on which rows each file
 * records and which rows have no key of their own.
 */
#include "sim/results/figure_values.hpp"

#include <cmath>

#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

namespace {

// Counts and flags are written as integers and booleans, so their decimals play no part.
bool whole(const FigureRow& row) {
  return row.unit == Unit::Count || row.unit == Unit::Flag;
}

// `raw` as the files of `in` record it: a single run's rounded as its summary is; a batch's exact
// where it is read back for a table or a test, rounded as a single run's elsewhere.
std::optional<double> recorded(const FigureRow& row, std::optional<double> raw, Records in) {
  // A batch's coverage, which tables show, stays exact, while its end time, shown nowhere, is
  // rounded to 3 decimals as a single run's is: 12.34567 becomes 12.346.
  if (!raw || whole(row) || (in == kBatch && row.exactInBatch())) return raw;
  return rounded(*raw, row.decimals);
}

bool recordedIn(const FigureRow& row, Records in) {
  return (row.records & in) != 0;
}

nlohmann::json valueJson(const FigureRow& row, const std::optional<double>& value) {
  if (!value) return nullptr;
  if (row.unit == Unit::Flag) return *value != 0;
  if (row.unit == Unit::Count) return std::llround(*value);
  return *value;
}

std::optional<double> valueOf(const FigureRow& row, const nlohmann::json& record) {
  const std::string key{row.key};
  // A row that every batch records (Refused) skips this check, so a missing key reaches at(),
  // which throws.
  if (row.absent == WhenAbsent::None && !record.contains(key)) return std::nullopt;
  const nlohmann::json& value = record.at(key);
  if (value.is_null()) return std::nullopt;
  if (row.unit == Unit::Flag) return value.get<bool>() ? 1.0 : 0.0;
  return value.get<double>();
}

}  // namespace

FigureValues figureValues(const RunResult& run, Records in) {
  FigureValues values;
  for (const FigureRow& row : figureTable()) {
    if (row.scope != Scope::Room && recordedIn(row, in)) {
      // Room rows are skipped here and filled per room by roomValues; readers outside the room
      // scope ignore the room argument 0.
      values[row.id] = recorded(row, row.of(run, 0), in);
    }
  }
  return values;
}

std::vector<RoomValues> roomValues(const RunResult& run, Records in) {
  std::vector<RoomValues> rooms;
  const auto& figures = run.figures.area.rooms;
  for (std::size_t k = 0; k < figures.size(); ++k) {
    RoomValues room{.name = figures[k].name};
    for (const FigureRow* row : figureRows(Scope::Room)) {
      if (recordedIn(*row, in)) room.values[row->id] = recorded(*row, row->of(run, k), in);
    }
    rooms.push_back(std::move(room));
  }
  return rooms;
}

void addFigures(nlohmann::json& record, Scope scope, Records in, const FigureValues& values) {
  for (const FigureRow* row : figureRows(scope)) {
    // Rows without a key, Stuck and Wedged, are not written on their own: stuck is held in the
    // outcome, and wedged follows from wedged_since_s.
    if (recordedIn(*row, in) && !row->key.empty()) {
      record[std::string{row->key}] = valueJson(*row, values[row->id]);
    }
  }
}

void addRooms(nlohmann::json& record, Records in, const std::vector<RoomValues>& rooms) {
  if (rooms.empty()) return;
  nlohmann::json list = nlohmann::json::array();
  for (const RoomValues& room : rooms) {
    nlohmann::json entry = {{kRoomNameKey, room.name}};
    addFigures(entry, Scope::Room, in, room.values);
    list.push_back(std::move(entry));
  }
  record[std::string{kRoomsKey}] = std::move(list);
}

FigureValues figuresOfRecord(const nlohmann::json& record) {
  FigureValues values;
  // Whether a run got stuck is its outcome.
  values[FigureId::Stuck] = record.at(kOutcomeKey) == outcomeWord(RunEnd::Stuck) ? 1.0 : 0.0;
  for (const FigureRow& row : figureTable()) {
    if (row.scope != Scope::Room && recordedIn(row, kBatch) && !row.key.empty()) {
      values[row.id] = valueOf(row, record);
    }
  }
  // Whether a run ended wedged is whether it records when; files from before stalls record none.
  if (record.contains(std::string{figureRow(FigureId::WedgedSince).key})) {
    // This must follow the loop, which has just read WedgedSince: a null wedged_since_s gives 0, a
    // time gives 1, and a missing key leaves Wedged as none.
    values[FigureId::Wedged] = values[FigureId::WedgedSince] ? 1.0 : 0.0;
  }
  return values;
}

std::vector<RoomValues> roomsOfRecord(const nlohmann::json& record) {
  std::vector<RoomValues> rooms;
  const std::string key{kRoomsKey};
  // A record with no rooms key reads as no rooms, which matches addRooms, since it writes nothing
  // for an empty list.
  if (!record.contains(key)) return rooms;
  for (const auto& entry : record.at(key)) {
    RoomValues room{.name = entry.at(kRoomNameKey).get<std::string>()};
    for (const FigureRow* row : figureRows(Scope::Room)) {
      if (recordedIn(*row, kBatch)) room.values[row->id] = valueOf(*row, entry);
    }
    rooms.push_back(std::move(room));
  }
  return rooms;
}

}  // namespace dustwick::sim
