#pragma once

#include <optional>
#include <string_view>

namespace dustwick::sim {

// What the robot's sensors would see at one moment.
struct SensorReadings {
  bool front = false;
  bool left = false;
  bool right = false;
  bool dust = false;
};

// One of the four sensors, as timelines and faults name it.
enum class SensorId { Front, Left, Right, Dust };

// The sensor called `name` ("front", "left", "right" or "dust"), or none.
inline std::optional<SensorId> sensorNamed(std::string_view name) {
  if (name == "front") return SensorId::Front;
  if (name == "left") return SensorId::Left;
  if (name == "right") return SensorId::Right;
  if (name == "dust") return SensorId::Dust;
  return std::nullopt;
}

// The reading of sensor `id` within `readings`.
inline bool& readingOf(SensorReadings& readings, SensorId id) {
  switch (id) {
    case SensorId::Front:
      return readings.front;
    case SensorId::Left:
      return readings.left;
    case SensorId::Right:
      return readings.right;
    case SensorId::Dust:
      break;
  }
  return readings.dust;
}

}  // namespace dustwick::sim
