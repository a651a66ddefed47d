#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "sim/base/random.hpp"
#include "sim/world/world.hpp"

namespace dustwick::sim {

// A sensor that misbehaves for a while: it reads clear (off), reads set (stuck), or reads wrong
// at each query with some probability (flicker), from `from` up to but not including `to`.
struct SensorFault {
  using Sensor = SensorId;
  Sensor sensor{};
  enum class Mode { Off, Stuck, Flicker } mode{};
  double probability = 0;  // [0..1] of a wrong reading at each query, for flicker
  double from = 0;         // [s] since the start of the run
  double to = std::numeric_limits<double>::infinity();  // [s]
  std::string text;                                     // as given, made valid UTF-8

  bool activeAt(double time) const { return time >= from && time < to; }
};

// Parses "SENSOR:MODE[@FROM[-TO]]", for example "front:stuck", "dust:flicker:0.2@60" or
// "left:off@10-70.5". Throws InputError "'GIVEN': what is wrong", which the command line
// prefixes with the option that gave the fault.
SensorFault parseFault(std::string_view given);

// Applies faults to what the sensors would read. Randomness comes only from the seed, so the
// same faults and seed give the same readings, query by query.
class FaultInjector {
 public:
  FaultInjector(std::vector<SensorFault> faults, std::uint64_t seed);
  void apply(double time, SensorReadings& readings);

 private:
  std::vector<SensorFault> faults_;
  SeededRandom random_;
};

}  // namespace dustwick::sim
