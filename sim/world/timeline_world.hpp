#pragma once

#include <vector>

#include "sim/maps/timeline.hpp"
#include "sim/world/world.hpp"

namespace dustwick::sim {

// A world of scripted sensor flags instead of a room: each flag takes the value of the latest
// event at or before the moment the sensors are asked. Nothing moves.
class TimelineWorld final : public World {
 public:
  explicit TimelineWorld(std::vector<TimelineEvent> events) : events_{std::move(events)} {}
  void advance(double, int, int) override {}
  SensorReadings sense(double time) override;

 private:
  std::vector<TimelineEvent> events_;
  std::size_t next_ = 0;
  SensorReadings flags_;
};

}  // namespace dustwick::sim
