#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>

#include "sim/base/number_range.hpp"

namespace dustwick::sim {

// The simulated robot's body, drive and sensors. The defaults describe a typical round robot
// vacuum; every one of them can be changed from the command line.
struct RobotParams {
  double diameter = 0.34;       // [m] the body is a disc
  double forwardSpeed = 0.30;   // [m/s]
  double backwardSpeed = 0.10;  // [m/s]
  double turnRate = 45.0;       // [deg/s] in place; a 2 s turn is 90 deg
  double sensorRange = 0.05;    // [m] beyond the edge of the body
  // [deg] width of each obstacle sensor's sector. At 90 the three sectors together see the whole
  // front half of the body, so nothing the robot drives into goes unseen.
  double sensorFieldOfView = 90;
  double cleanRateLevel1 = 1.0;  // [dust units/s] taken from each cell under the body
  double cleanRateLevel2 = 3.0;  // [dust units/s]
  // Coulomb friction between body and obstacles: sliding along a surface loses this many metres
  // for every metre of motion pushed into it. 0, frictionless, is the default: a robot vacuum's
  // bumper is a smooth shell and its wheels drive it along the wall at whatever angle remains.
  double wallFriction = 0.0;
  std::chrono::milliseconds step{10};  // integration step of the motion

  double radius() const { return diameter / 2; }
};

// One of the robot's parameters as everything outside the physics sees it: the command line makes
// an option of its name and shows its help, limits and default; every JSON file records it under
// its key; a recorded run gives it back. Its default is the value RobotParams starts with.
struct RobotParameter {
  const char* name;  // in words joined by '-', as people type it: "turn-rate"
  NumberRange range;
  const char* jsonKey;
  // Where the value goes. A step is a whole number of milliseconds; everything else a measure.
  std::variant<double RobotParams::*, std::chrono::milliseconds RobotParams::*> member;
  const char* help;         // what it is, without its unit or default
  const char* defaultNote;  // what the default means, or ""
};

// Every parameter of the robot, in the order help lists them. A new parameter is one member of
// RobotParams and one row here.
inline constexpr RobotParameter kRobotParameters[] = {
    {"diameter", numbersAbove(0, 5, "m"), "diameter_m", &RobotParams::diameter,
     "Diameter of the round body", ""},
    {"forward-speed", numbersAbove(0, 10, "m/s"), "forward_speed_m_per_s",
     &RobotParams::forwardSpeed, "Forward speed", ""},
    {"backward-speed", numbersAbove(0, 10, "m/s"), "backward_speed_m_per_s",
     &RobotParams::backwardSpeed, "Backing-off speed", ""},
    {"turn-rate", numbersAbove(0, 3600, "deg/s"), "turn_rate_deg_per_s", &RobotParams::turnRate,
     "Turning rate in place", ""},
    {"sensor-range", numbersAbove(0, 5, "m"), "sensor_range_m", &RobotParams::sensorRange,
     "Reach of the obstacle sensors beyond the body", ""},
    {"sensor-fov", numbersFrom(1, 180, "deg"), "sensor_field_of_view_deg",
     &RobotParams::sensorFieldOfView,
     "Width of each obstacle sensor's sector, centred ahead, 90 deg left and 90 deg right", ""},
    {"clean-rate-1", numbersAbove(0, 1e6, "units/s"), "clean_rate_1", &RobotParams::cleanRateLevel1,
     "Dust taken from each cell under the body at level 1", ""},
    {"clean-rate-2", numbersAbove(0, 1e6, "units/s"), "clean_rate_2", &RobotParams::cleanRateLevel2,
     "Dust taken from each cell under the body at level 2", ""},
    {"wall-friction", numbersFrom(0, 100), "wall_friction", &RobotParams::wallFriction,
     "Friction between body and obstacles: sliding along a surface loses this many metres per "
     "metre pushed into it",
     "frictionless"},
    {"step", wholeNumbersFrom(1, 1000, "ms"), "step_ms", &RobotParams::step,
     "Integration step of the motion", ""},
};

// A whole number of milliseconds can only be read as a whole number.
static_assert(std::ranges::all_of(kRobotParameters, [](const RobotParameter& p) {
  return p.range.whole ==
         std::holds_alternative<std::chrono::milliseconds RobotParams::*>(p.member);
}));

// The parameter's value in `params`, as a number in its unit.
double valueOf(const RobotParameter& parameter, const RobotParams& params);
// Sets it to `value`, which its range admits.
void setValue(const RobotParameter& parameter, RobotParams& params, double value);
// The value as written for people and read back exactly: "0.34", "10".
std::string valueText(const RobotParameter& parameter, const RobotParams& params);

}  // namespace dustwick::sim
