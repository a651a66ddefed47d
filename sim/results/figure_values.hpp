#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/results/figure_table.hpp"

namespace dustwick::sim {

// A run's figures by the table's rows, as the JSON files record them and the tables and compare
// read them back.

// One value per figure, none where a run has none (no dust, nothing covered, not recorded).
class FigureValues {
 public:
  std::optional<double>& operator[](FigureId id) { return values_[static_cast<std::size_t>(id)]; }
  const std::optional<double>& operator[](FigureId id) const {
    return values_[static_cast<std::size_t>(id)];
  }
  bool operator==(const FigureValues&) const = default;

 private:
  std::array<std::optional<double>, kFigureCount> values_{};
};

// One room's figures in one run.
struct RoomValues {
  std::string name;
  FigureValues values;
};

// The figures of `run` that the JSON files of `in` (kSingleRun or kBatch) record, as they record
// them: the run's own and the edge floor's, and each room's in the order of the rooms file.
FigureValues figureValues(const RunResult& run, Records in);
std::vector<RoomValues> roomValues(const RunResult& run, Records in);

// Adds to `record` every figure of `scope` that the files of `in` record, each under its key: a
// count as a whole number, a flag as true or false, none as null.
void addFigures(nlohmann::json& record, Scope scope, Records in, const FigureValues& values);
// The rooms' figures, under kRoomsKey as a list of {"name", figures...}; nothing for no rooms.
void addRooms(nlohmann::json& record, Records in, const std::vector<RoomValues>& rooms);

// Reads back what addFigures() and addRooms() wrote to a batch's record. Throws nlohmann's
// exceptions for a record that lacks a figure every batch records or holds one of the wrong type.
FigureValues figuresOfRecord(const nlohmann::json& record);
std::vector<RoomValues> roomsOfRecord(const nlohmann::json& record);

}  // namespace dustwick::sim
