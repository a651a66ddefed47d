#include "sim/run/run_settings.hpp"

#include <algorithm>

#include "sim/maps/occupancy_map.hpp"

namespace dustwick::sim {

bool RunSettings::usesSeed() const {
  return randomStart || std::any_of(faults.begin(), faults.end(), [](const SensorFault& f) {
           return f.mode == SensorFault::Mode::Flicker;
         });
}

RoomMap loadMapFor(const RunSettings& s, const std::string& path) {
  return loadAnyMap(path, DustSource{.imagePath = s.dustPath, .perSquareMetre = s.dustUniform});
}

}  // namespace dustwick::sim
