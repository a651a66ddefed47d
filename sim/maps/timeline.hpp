#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/base/sensors.hpp"

namespace dustwick::sim {

// One line of a timeline: at `atMs` after the start, a sensor's flag is set or cleared.
struct TimelineEvent {
  std::int64_t atMs = 0;  // [ms]
  using Sensor = SensorId;
  Sensor sensor{};
  bool on = false;
};

// Parses timeline text: one event per line, "SECONDS SENSOR on|off" (for example "2.5 front on"),
// times in seconds with at most three decimals and never decreasing; '#' starts a comment.
// Throws InputError with source:line:column on the first fault.
std::vector<TimelineEvent> parseTimeline(std::string_view text, const std::string& source);
std::vector<TimelineEvent> loadTimeline(const std::string& path);

}  // namespace dustwick::sim
