#include "sim/world/timeline_world.hpp"

#include <cmath>

namespace dustwick::sim {

SensorReadings TimelineWorld::sense(double time) {
  // Whole milliseconds, rounded, so that an event at 2.000 s is seen by a query at 2 s.
  const auto nowMs = static_cast<std::int64_t>(std::llround(time * 1000));
  for (; next_ < events_.size() && events_[next_].atMs <= nowMs; ++next_) {
    readingOf(flags_, events_[next_].sensor) = events_[next_].on;
  }
  return flags_;
}

}  // namespace dustwick::sim
