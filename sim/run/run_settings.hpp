#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/maps/room_map.hpp"
#include "sim/program/program_controller.hpp"
#include "sim/world/faults.hpp"
#include "sim/world/robot_params.hpp"

namespace dustwick::sim {

// A start as given: X,Y [m] and HEADING [deg] in the frame of the map's file.
struct StartOption {
  std::string text;    // as given, to be recorded and shown as it was written
  double x = 0;        // [m]
  double y = 0;        // [m]
  double heading = 0;  // [deg]
};

// Everything that shapes a run in a room, so that the same settings give the same run: which
// maps, for how long, the robot, its sensors' faults, the seed, where it starts, the dust and the
// controller.
struct RunSettings {
  std::vector<std::string> mapPaths;
  double duration = 1800;  // [s]
  RobotParams robot;
  std::vector<SensorFault> faults;
  std::uint64_t seed = 1;
  bool randomStart = false;
  std::optional<StartOption> start;
  std::string dustPath;               // a grey image of an occupancy grid's dust
  std::optional<double> dustUniform;  // [units/m2] on every floor cell of an occupancy grid
  std::optional<ControllerProgram> controller;  // in place of the built-in controller
  // The map's rooms from this file; when empty, from the file beside the map (roomsPathFor), if
  // there is one.
  std::string roomsPath;

  // Whether the seed changes the room: a random start and a flickering fault draw from it. (A
  // controller program is told the seed as well, and may or may not use it.)
  bool usesSeed() const;
};

// One setting that shapes a run, under the key a batch's JSON gives it, with its value as text that
// reads back to the same value; a switch that is on has no text.
struct SettingText {
  std::string key;
  std::optional<std::string> text;
};

// Every setting that shapes a run in a room besides its map, defaults included, in the order a
// run's record lists them: the duration, the robot's parameters, the seed where it changes the
// run, the start, the dust, the rooms and the faults (a setting per fault).
std::vector<SettingText> recordedSettings(const RunSettings& s);

// The map at `path`, text map or occupancy grid, with the dust the settings ask for and its rooms.
RoomMap loadMapFor(const RunSettings& s, const std::string& path);

// Reads the rooms file at `roomsPath`, lays its rooms on `map`, checks that the body of `robot`
// can reach floor in each, and gives them to the map; the file joins the map's input files, so
// that a recorded run is repeated only with the same rooms. InputError on any fault.
void attachRooms(RoomMap& map, const std::string& roomsPath, const RobotParams& robot);

}  // namespace dustwick::sim
