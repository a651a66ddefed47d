/*
 * Turns run settings into what a run records and what it loads. recordedSettings lists the
 * settings as key and text. loadMapFor loads a map with its dust, then attaches rooms from the
 * settings' file or, when none is given, from a rooms file beside the map.
 */
#include "sim/run/run_settings.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "sim/base/numbers.hpp"
#include "sim/maps/occupancy_map.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/world/area_figures.hpp"

namespace dustwick::sim {

bool RunSettings::usesSeed() const {
  // Only a random start or a flickering fault draws from the seed; every other setting leaves it
  // unused.
  return randomStart || std::any_of(faults.begin(), faults.end(), [](const SensorFault& f) {
           return f.mode == SensorFault::Mode::Flicker;
         });
}

std::vector<SettingText> recordedSettings(const RunSettings& s) {
  std::vector<SettingText> settings = {{"duration_s", exactNumber(s.duration)}};
  for (const auto& p : kRobotParameters) settings.push_back({p.jsonKey, valueText(p, s.robot)});
  // The seed is listed only when it changes the run, so records that differ only in an unused seed
  // list the same settings.
  if (s.usesSeed()) settings.push_back({"seed", std::to_string(s.seed)});
  if (s.randomStart) settings.push_back({"random_start", std::nullopt});
  if (s.start) settings.push_back({"start", s.start->text});
  if (!s.dustPath.empty()) settings.push_back({"dust", s.dustPath});
  if (!s.roomsPath.empty()) settings.push_back({"rooms", s.roomsPath});
  if (s.dustUniform) settings.push_back({"dust_per_m2", exactNumber(*s.dustUniform)});
  for (const auto& f : s.faults) settings.push_back({"faults", f.text});
  return settings;
}

RoomMap loadMapFor(const RunSettings& s, const std::string& path) {
  RoomMap map =
      loadAnyMap(path, DustSource{.imagePath = s.dustPath, .perSquareMetre = s.dustUniform});
  std::string rooms = s.roomsPath;
  std::error_code error;
  // The error_code overload keeps a failing filesystem check from throwing; such a failure counts
  // as no rooms file beside the map.
  if (rooms.empty() && std::filesystem::is_regular_file(roomsPathFor(path), error)) {
    rooms = roomsPathFor(path);
  }
  if (!rooms.empty()) attachRooms(map, rooms, s.robot);
  return map;
}

void attachRooms(RoomMap& map, const std::string& roomsPath, const RobotParams& robot) {
  map.rooms = std::make_shared<const MapRooms>(placeRooms(loadRoomsFile(roomsPath), map));
  requireReachableRooms(map, robot.radius());
  map.inputFiles.push_back(roomsPath);
}

}  // namespace dustwick::sim
