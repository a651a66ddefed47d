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

// Whatever the simulated robot lives in: it moves on while the controller sleeps, and answers
// what the sensors see when the controller asks.
class World {
 public:
  virtual ~World() = default;
  // Runs the world for `seconds` under a fixed drive status and cleaning phase.
  virtual void advance(double seconds, int driveStatus, int cleanPhase) = 0;
  // The sensors' view at `time` [s] since the start of the run.
  virtual SensorReadings sense(double time) = 0;
};

}  // namespace dustwick::sim
